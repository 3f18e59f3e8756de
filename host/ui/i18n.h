// Localised texts: message bundles per locale, looked up by key.
//
// A bundle is UTF-8 text of one message per line, "key = text": the key is one
// or more ASCII letters, digits, "-", "_" or "."; white space around the key and
// the text is dropped. Empty lines and lines starting with "#" are skipped. A line
// that is none of these, a repeated key or text that is not UTF-8 makes
// add_resource refuse the whole bundle, naming the line; nothing of it is kept.
//
// lookup answers the text of the manager's locale, then of its fallback locale
// ("en-US"), then the key itself, so a missing text shows up as its key rather
// than as nothing. A manager is filled at start and then only read; reads are
// safe from several threads once no bundle is being added.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "host/common/error.h"

namespace vorn_ui::i18n {

inline constexpr std::string_view kFallbackLocale = "en-US";

class I18nManager {
 public:
  // A manager for `locale` with no bundles yet.
  static I18nManager init(std::string locale = std::string(kFallbackLocale));

  vorn::Status add_resource(std::string_view locale, std::string_view bundle);
  std::string lookup(std::string_view key) const;

  const std::string& locale() const { return locale_; }

 private:
  explicit I18nManager(std::string locale) : locale_(std::move(locale)) {}
  const std::string* find(std::string_view locale, std::string_view key) const;

  using Bundle = std::map<std::string, std::string, std::less<>>;
  std::string locale_;
  std::map<std::string, Bundle, std::less<>> bundles_;
};

}  // namespace vorn_ui::i18n
