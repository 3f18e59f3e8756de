// Unicode text helpers over UTF-8: character classes, trimming, full lower-casing and
// cutting by scalar values. Invalid UTF-8 bytes are treated as U+FFFD (see utf8.h, which also
// counts, decodes and encodes).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorn::text {

// True for code points with the Unicode White_Space property.
bool is_white_space(char32_t c);

// True for letters and digits: the general categories L* (Lu, Ll, Lt, Lm, Lo) and N*
// (Nd, Nl, No).
bool is_letter_or_digit(char32_t c);

// True for what words are made of: letters and digits, and the spacing marks (Mc) that
// write vowel signs inside words of many scripts.
bool is_alphanumeric(char32_t c);

// `text` without leading and trailing White_Space characters.
std::string_view trim(std::string_view text);

// Full Unicode lower-casing: per-character mappings plus the special cases
// (U+0130 becomes "i̇", a word-final capital sigma becomes "ς").
std::string to_lower(std::string_view text);

// The first `max_chars` scalar values of `text`.
std::string_view take_chars(std::string_view text, size_t max_chars);

}  // namespace vorn::text
