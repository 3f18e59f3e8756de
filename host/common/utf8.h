// UTF-8, the one implementation of the tree: well-formedness (the Unicode standard's
// table of well-formed byte sequences: no overlongs, no surrogates, nothing past
// U+10FFFF), decoding, counting Unicode scalar values and encoding.
//
// Ill-formed input is read the same way everywhere: each byte that does not start a
// well-formed sequence stands for one U+FFFD. So char_count, decode_next and sanitize
// agree on any bytes, and on well-formed text they are the plain reading.
//
// Depends on nothing (not even the rest of host/common), so that the CRDT store, which
// depends on nothing else of ours, can use it too.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorn::utf8 {

inline constexpr char32_t kReplacement = U'\uFFFD';

// Bytes in the well-formed sequence that starts at `text[pos]`; 0 when none starts there
// (or `pos` is at the end).
size_t sequence_length(std::string_view text, size_t pos);

bool is_valid(std::string_view text);

// The scalar value at `pos`, advancing past it; an ill-formed byte gives U+FFFD and
// advances by one.
char32_t decode_next(std::string_view text, size_t& pos);

// Unicode scalar values, counting each ill-formed byte as one.
size_t char_count(std::string_view text);

// Appends the encoding of `c`; surrogates and values past U+10FFFF append U+FFFD.
void append(std::string& out, char32_t c);

// `bytes` with each ill-formed byte replaced by U+FFFD.
std::string sanitize(std::string_view bytes);

}  // namespace vorn::utf8
