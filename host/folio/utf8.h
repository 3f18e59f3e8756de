// UTF-8 helpers for block text, whose positions count Unicode scalar values.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace folio::utf8 {

// Characters (scalar values) in valid UTF-8 text.
size_t char_count(std::string_view text);

// Byte offset of character `chars` (clamped to the end).
size_t byte_offset(std::string_view text, size_t chars);

// Characters [start, start + count) of the text (clamped).
std::string_view substr(std::string_view text, size_t start, size_t count = std::string_view::npos);

// The text with every ill-formed sequence replaced by U+FFFD.
std::string sanitize(std::string_view bytes);

// Appends the encoding of a scalar value (U+FFFD for surrogates and values past U+10FFFF).
void append(std::string& out, char32_t cp);

}  // namespace folio::utf8
