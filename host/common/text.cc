/*
 * Classifies code points by fixed ranges and utf8proc's general categories, and trims, lower-cases
 * and cuts UTF-8 text. Text is decoded through utf8::decode_next, so an ill-formed byte reads as
 * one U+FFFD throughout. trim and take_chars return views into the caller's buffer, which must
 * outlive them. to_lower builds a new string and decodes the whole text first, because the sigma
 * rule looks at neighbours on both sides.
 */
#include "host/common/text.h"

#include <utf8proc.h>

#include <vector>

#include "host/common/utf8.h"

namespace vorn::text {
namespace {

bool is_cased(char32_t c) {
  auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(c));
  return cat == UTF8PROC_CATEGORY_LU || cat == UTF8PROC_CATEGORY_LL || cat == UTF8PROC_CATEGORY_LT;
}

bool is_case_ignorable(char32_t c) {
  auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(c));
  return cat == UTF8PROC_CATEGORY_MN || cat == UTF8PROC_CATEGORY_ME ||
         cat == UTF8PROC_CATEGORY_CF || cat == UTF8PROC_CATEGORY_LM ||
         cat == UTF8PROC_CATEGORY_SK || c == U'\'' || c == U'.' || c == U':' || c == U'\u00B7' ||
         c == U'\u2019';
}

// Final_Sigma: a cased letter before (skipping case-ignorables), none after.
bool is_final_sigma(const std::vector<char32_t>& cps, size_t i) {
  bool before = false;
  // Testing before decrementing visits i - 1 down to 0 and skips the loop for i = 0, with no
  // unsigned wrap.
  for (size_t j = i; j-- > 0;) {
    if (is_case_ignorable(cps[j])) continue;
    before = is_cased(cps[j]);
    break;
  }
  if (!before) return false;
  for (size_t j = i + 1; j < cps.size(); ++j) {
    if (is_case_ignorable(cps[j])) continue;
    return !is_cased(cps[j]);
  }
  // Nothing but ignorables follows, so the sigma ends its word.
  return true;
}

}  // namespace

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool is_letter_or_digit(char32_t c) {
  if (c < 0x80) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  }
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
      return true;
    default:
      return false;
  }
}

bool is_alphanumeric(char32_t c) {
  return is_letter_or_digit(c) ||
         (c >= 0x80 && utf8proc_category(static_cast<utf8proc_int32_t>(c)) == UTF8PROC_CATEGORY_MC);
}

std::string_view trim(std::string_view text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t next = start;
    if (!is_white_space(utf8::decode_next(text, next))) break;
    start = next;
  }
  size_t end = text.size();
  while (end > start) {
    size_t back = end - 1;
    while (back > start && (static_cast<unsigned char>(text[back]) & 0xC0) == 0x80) --back;
    size_t probe = back;
    char32_t c = utf8::decode_next(text, probe);
    // If decoding stops short of end, the tail is ill-formed; it would read as U+FFFD, which is
    // not white space, so trimming stops.
    if (probe != end || !is_white_space(c)) break;
    end = back;
  }
  return text.substr(start, end - start);
}

std::string to_lower(std::string_view text) {
  std::vector<char32_t> cps;
  cps.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) cps.push_back(utf8::decode_next(text, pos));
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < cps.size(); ++i) {
    char32_t c = cps[i];
    if (c == U'\u0130') {
      // This lower-cases to two code points, which utf8proc_tolower cannot return.
      out += "i\xCC\x87";
    } else if (c == U'\u03A3') {
      utf8::append(out, is_final_sigma(cps, i) ? U'\u03C2' : U'\u03C3');
    } else {
      utf8::append(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c))));
    }
  }
  return out;
}

std::string_view take_chars(std::string_view text, size_t max_chars) {
  size_t pos = 0;
  for (size_t n = 0; n < max_chars && pos < text.size(); ++n) utf8::decode_next(text, pos);
  return text.substr(0, pos);
}

}  // namespace vorn::text
