// Positions in block text, which count Unicode scalar values (vorn::utf8 reads the
// bytes: an ill-formed byte counts as one value).
#pragma once

#include <cstddef>
#include <string_view>

namespace folio::utf8 {

// Byte offset of character `chars` (clamped to the end).
size_t byte_offset(std::string_view text, size_t chars);

// Characters [start, start + count) of the text (clamped).
std::string_view substr(std::string_view text, size_t start, size_t count = std::string_view::npos);

}  // namespace folio::utf8
