/*
 * Answers yes or no on whether a string fits the limits in limits.h, and changes nothing. Names
 * are measured in bytes, the other lengths in characters, with a cheap byte comparison first in
 * several places. The link check reuses the name check for bookmarks and leaves other targets to
 * the shared URL parser.
 */
#include "apps/word-processor/src/limits.h"

#include <array>

#include "host/common/text.h"
#include "host/common/url.h"
#include "host/common/utf8.h"

namespace word_processor {

bool is_name(std::string_view text) {
  if (text.empty() || text.size() > kMaxNameBytes) return false;
  for (char c : text) {
    // The ranges are spelled out in ASCII, so the result does not depend on the locale, and any
    // byte of a multi-byte UTF-8 character matches none of them.
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool is_long_text(std::string_view text) {
  // Each character takes at least one byte, so short texts need no count.
  return text.size() <= kMaxLongTextChars || vorn::utf8::char_count(text) <= kMaxLongTextChars;
}

bool is_author(std::string_view text) {
  return !vorn::text::trim(text).empty() && vorn::utf8::char_count(text) <= kMaxAuthorChars;
}

bool is_date(std::string_view text) {
  return text.size() <= kMaxDateChars || vorn::utf8::char_count(text) <= kMaxDateChars;
}

bool is_builtin_style(std::string_view style) {
  static constexpr std::array<std::string_view, 6> kBuiltIn = {"body",     "heading1", "heading2",
                                                               "heading3", "list",     "quote"};
  for (auto name : kBuiltIn) {
    if (style == name) return true;
  }
  return false;
}

bool is_safe_link_target(std::string_view text) {
  // Equal sizes mean that trimming removed nothing, so there is no white space at either end.
  if (text.empty() || vorn::text::trim(text).size() != text.size()) return false;
  if (text.size() > kMaxLinkTargetChars && vorn::utf8::char_count(text) > kMaxLinkTargetChars) {
    return false;
  }
  // A lone "#" leaves an empty name, which is_name rejects.
  if (text[0] == '#') return is_name(text.substr(1));
  auto url = vorn::url::parse_https_or_mailto(text);
  if (!url) return false;
  if (url->scheme == "https") {
    return url->host && !url->host->empty() && url->username.empty() && url->password.empty();
  }
  // Only mailto is left here. find gives the first "@", so "a@" passes with at = 1 and
  // "@example.org" fails with at = 0.
  auto at = url->path.find('@');
  return at != std::string::npos && at > 0;
}

}  // namespace word_processor
