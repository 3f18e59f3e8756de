/*
 * Parses message bundles into one map per locale and answers lookups from them. add_resource reads
 * a bundle into a local map and merges it into the manager only after the last line has passed, so
 * an error return leaves the manager as it was. lookup goes through find, first with the manager's
 * locale and then with the fallback.
 */
#include "host/ui/i18n.h"

#include <fmt/format.h>

#include "host/common/utf8.h"

namespace vorn_ui::i18n {
namespace {

// A newline is not listed because add_resource cuts lines there; the carriage return is, so that
// CRLF text leaves none behind.
constexpr std::string_view kSpace = " \t\r";

std::string_view trim(std::string_view text) {
  size_t start = text.find_first_not_of(kSpace);
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(kSpace) - start + 1);
}

bool valid_key(std::string_view key) {
  if (key.empty()) return false;
  for (char c : key) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

I18nManager I18nManager::init(std::string locale) { return I18nManager(std::move(locale)); }

vorn::Status I18nManager::add_resource(std::string_view locale, std::string_view bundle) {
  Bundle parsed;
  size_t number = 0;
  while (!bundle.empty()) {
    ++number;
    size_t end = bundle.find('\n');
    std::string_view line = bundle.substr(0, end);
    bundle = end == std::string_view::npos ? std::string_view() : bundle.substr(end + 1);
    std::string_view content = trim(line);
    if (content.empty() || content.front() == '#') continue;
    // The first `=` splits the line, so a text may hold more of them: `a = b=c` gives the key `a`
    // and the text `b=c`.
    size_t eq = content.find('=');
    std::string_view key = eq == std::string_view::npos ? content : trim(content.substr(0, eq));
    auto where = [&](std::string_view what) {
      return vorn::Error(fmt::format("line {} of the {} messages {}", number, locale, what));
    };
    if (eq == std::string_view::npos || !valid_key(key)) {
      return where("is not of the form `key = text`");
    }
    std::string_view text = trim(content.substr(eq + 1));
    if (!vorn::utf8::is_valid(text)) return where("is not valid UTF-8");
    if (!parsed.emplace(std::string(key), std::string(text)).second) {
      return where(fmt::format("repeats the key `{}`", key));
    }
  }
  Bundle& target = bundles_[std::string(locale)];
  // Adding a locale again merges: repeated keys take the later text, the others stay.
  for (auto& [key, text] : parsed) target.insert_or_assign(key, std::move(text));
  return {};
}

const std::string* I18nManager::find(std::string_view locale, std::string_view key) const {
  auto bundle = bundles_.find(locale);
  if (bundle == bundles_.end()) return nullptr;
  auto it = bundle->second.find(key);
  return it == bundle->second.end() ? nullptr : &it->second;
}

std::string I18nManager::lookup(std::string_view key) const {
  if (const std::string* text = find(locale_, key)) return *text;
  if (const std::string* text = find(kFallbackLocale, key)) return *text;
  return std::string(key);
}

}  // namespace vorn_ui::i18n
