// The fixed limits shared by the catalogue's argument checks and the document
// check of every word-processor action, and the link-target rule.
#pragma once

#include <string_view>

namespace word_processor {

inline constexpr size_t kMaxLongTextChars = 1'000'000;
inline constexpr size_t kMaxAuthorChars = 256;
inline constexpr size_t kMaxDateChars = 128;
inline constexpr size_t kMaxNameBytes = 128;
inline constexpr size_t kMaxLinkTargetChars = 2048;

// 1 to 128 bytes, each an ASCII letter, digit, "-" or "_".
bool is_name(std::string_view text);
// At most 1,000,000 characters (Unicode scalar values, not bytes).
bool is_long_text(std::string_view text);
// Non-empty after trimming white space; at most 256 characters.
bool is_author(std::string_view text);
// At most 128 characters; may be empty.
bool is_date(std::string_view text);
// "body", "heading1", "heading2", "heading3", "list" or "quote".
bool is_builtin_style(std::string_view style);

// A link the document may carry: no surrounding white space, at most 2048
// characters, and either "#" with a name-like bookmark (1 to 128 letters, digits,
// "-", "_"), an absolute https URL with a host and no credentials, or a mailto URL
// whose path has at least one character before its first "@". Parsed by the
// WHATWG URL rules (url.h).
bool is_safe_link_target(std::string_view text);

}  // namespace word_processor
