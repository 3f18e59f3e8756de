/*
 * Lower-cases text and cuts it into words, reading UTF-8 one code point at a time. The two
 * splitters differ only in the test they hand to split_where. The pieces they return are views
 * into the caller's text, which must outlive them.
 */
#include "apps/agent/src/plan/text_util.h"

#include <utf8proc.h>

#include "host/common/text.h"
#include "host/common/utf8.h"

namespace vorn_agent::text {
namespace {

// The pieces between separator characters; empty pieces dropped.
template <typename IsSeparator>
std::vector<std::string_view> split_where(std::string_view text, IsSeparator is_separator) {
  std::vector<std::string_view> pieces;
  size_t piece_start = 0;
  for (size_t pos = 0; pos < text.size();) {
    size_t start = pos;
    // decode_next moves pos past the character, so start and pos bracket the separator. In "a  b"
    // the first space yields "a", the second finds start equal to piece_start and yields nothing,
    // and "b" is added after the loop.
    if (is_separator(vorn::utf8::decode_next(text, pos))) {
      if (start > piece_start) pieces.push_back(text.substr(piece_start, start - piece_start));
      piece_start = pos;
    }
  }
  if (text.size() > piece_start) pieces.push_back(text.substr(piece_start));
  return pieces;
}

}  // namespace

std::string lower(std::string_view text) {
  // A capital sigma's lower case depends on its neighbours: leave it to to_lower.
  if (text.find("\xCE\xA3") != std::string_view::npos) return vorn::text::to_lower(text);
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      out += static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte);
      ++pos;
      continue;
    }
    char32_t c = vorn::utf8::decode_next(text, pos);
    // This letter lower-cases to two code points, i and a combining dot, while utf8proc_tolower
    // can return only one.
    if (c == U'\u0130') {
      out += "i\xCC\x87";
    } else {
      vorn::utf8::append(out,
                         static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c))));
    }
  }
  return out;
}

std::vector<std::string_view> split_whitespace(std::string_view text) {
  return split_where(text, vorn::text::is_white_space);
}

std::vector<std::string_view> split_non_alphanumeric(std::string_view text) {
  return split_where(text, [](char32_t c) { return !vorn::text::is_alphanumeric(c); });
}

}  // namespace vorn_agent::text
