/*
 * Turns character positions into byte positions by stepping over whole sequences from the front,
 * so the cost grows with the offset.
 */
#include "host/folio/utf8.h"

#include "host/common/utf8.h"

namespace folio::utf8 {

size_t byte_offset(std::string_view text, size_t chars) {
  size_t i = 0;
  for (; i < text.size() && chars > 0; --chars) {
    const size_t n = vorn::utf8::sequence_length(text, i);
    // A length of 0 marks an ill-formed byte; stepping 1 keeps the loop moving.
    i += n == 0 ? 1 : n;
  }
  return i;
}

std::string_view substr(std::string_view text, size_t start, size_t count) {
  size_t from = byte_offset(text, start);
  std::string_view rest = text.substr(from);
  return count == std::string_view::npos ? rest : rest.substr(0, byte_offset(rest, count));
}

}  // namespace folio::utf8
