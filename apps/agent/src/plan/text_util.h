// Word splitting for the planners and listings, on top of vorn::text
// (host/common/text.h). Invalid UTF-8 reads as U+FFFD, which is neither white
// space nor alphanumeric.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorn_agent::text {

// The same text as vorn::text::to_lower, without its per-call buffer of code
// points: the planners lower-case three texts of every catalogue entry.
std::string lower(std::string_view text);

// The runs of non-white-space, in order.
std::vector<std::string_view> split_whitespace(std::string_view text);

// The runs of alphanumeric characters, in order. Alphanumeric: ASCII letters and
// digits, Unicode letters and numbers, and spacing combining marks (which is
// where the alphabetic vowel signs of many scripts sit).
std::vector<std::string_view> split_non_alphanumeric(std::string_view text);

}  // namespace vorn_agent::text
