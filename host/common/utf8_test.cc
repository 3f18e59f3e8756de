/*
 * Covers the UTF-8 routines from three sides: which byte sequences are accepted, how bad bytes are
 * read, and whether encoding and decoding undo each other.
 */
#include "host/common/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn::utf8 {
namespace {

// The cases sit on both sides of the limits: ED 9F BF is accepted while ED A0 80 is not, and F4 8F
// likewise passes where F4 90 fails.
TEST(Utf8, WellFormednessFollowsTheStandardsTable) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain", true},
      {"h\xC3\xA9", true},          // U+00E9
      {"\xE2\x82\xAC", true},       // U+20AC
      {"\xF0\x9F\x98\x80", true},   // U+1F600
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
      {"\xED\x9F\xBF", true},       // U+D7FF
      {"\xC0\xAF", false},          // overlong "/"
      {"\xC1\xBF", false},          // overlong
      {"\xE0\x80\xAF", false},      // overlong
      {"\xF0\x80\x80\xAF", false},  // overlong
      {"\xED\xA0\x80", false},      // U+D800, a surrogate
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"\xF5\x80\x80\x80", false},  // never a lead byte
      {"\x80", false},              // a lone continuation
      {"\xC3", false},              // truncated
      {"\xE2\x82", false},          // truncated
      {"a\xE2\x82"
       "b",
       false},  // a continuation missing inside
  };
  for (const Case& c : cases)
    EXPECT_EQ(is_valid(c.bytes), c.valid) << testing::PrintToString(c.bytes);
}

TEST(Utf8, IllFormedBytesReadAsOneReplacementEach) {
  // The bad bytes are a lone continuation and a three-byte sequence cut short by "b". The cut one
  // counts as two errors, not one, and "b" is still read. The literal is split because "b" would
  // otherwise be absorbed into the hex escape.
  const std::string bytes =
      "a\xC3\xA9\x80\xE2\x82"
      "b\xF0\x9F\x98\x80";
  std::vector<char32_t> decoded;
  for (size_t pos = 0; pos < bytes.size();) decoded.push_back(decode_next(bytes, pos));
  const std::vector<char32_t> want = {U'a',         U'\u00E9', kReplacement, kReplacement,
                                      kReplacement, U'b',      U'\U0001F600'};
  EXPECT_EQ(decoded, want);
  // Counting, decoding and sanitizing must agree on the same bytes, so all are held to one
  // expected length.
  EXPECT_EQ(char_count(bytes), want.size());
  const std::string clean = sanitize(bytes);
  EXPECT_TRUE(is_valid(clean));
  EXPECT_EQ(char_count(clean), want.size());
  EXPECT_EQ(clean,
            "a\xC3\xA9\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
            "b\xF0\x9F\x98\x80");
}

// The values include the edges where the encoded length changes, such as U+07FF to U+0800.
TEST(Utf8, AppendRoundTripsEveryKindOfScalarValue) {
  for (char32_t c :
       {U'\0', U'A', U'\u00E9', U'\u07FF', U'\u0800', U'\uFFFD', U'\U00010000', U'\U0010FFFF'}) {
    std::string out;
    append(out, c);
    ASSERT_TRUE(is_valid(out));
    size_t pos = 0;
    EXPECT_EQ(decode_next(out, pos), c);
    // Shows that one call wrote exactly one sequence, with no bytes left over.
    EXPECT_EQ(pos, out.size());
  }
  std::string out;
  append(out, 0xD800);
  append(out, 0x110000);
  EXPECT_EQ(out, "\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
}  // namespace vorn::utf8
