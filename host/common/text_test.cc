/*
 * These tests pin down the text helpers on inputs where ASCII-only or byte-based handling would
 * give a different answer.
 */
#include "host/common/text.h"

#include <gtest/gtest.h>

#include "host/common/utf8.h"

namespace vorn::text {
namespace {

TEST(Text, TrimRemovesUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim("  \t hello world \n"), "hello world");
  EXPECT_EQ(trim("\u00A0\u3000x\u2003"), "x");
  EXPECT_EQ(trim("\u200Bx"), "\u200Bx");  // zero-width space is not White_Space
  EXPECT_EQ(trim("   "), "");
  EXPECT_EQ(trim(""), "");
}

TEST(Text, LowerCasingIsFullUnicode) {
  EXPECT_EQ(to_lower("Claude: Turn The BULLETS"), "claude: turn the bullets");
  EXPECT_EQ(to_lower("\u00C9T\u00C9"), "\u00E9t\u00E9");
  EXPECT_EQ(to_lower("\u0130"), "i\u0307");
  // The last sigma ends a word and takes the final form; the lone one below has no letter before
  // it and takes the ordinary form.
  EXPECT_EQ(to_lower("\u039F\u0394\u039F\u03A3"), "\u03BF\u03B4\u03BF\u03C2");  // ΟΔΟΣ → οδος
  EXPECT_EQ(to_lower("\u03A3"), "\u03C3");
  EXPECT_EQ(to_lower("a\xFF"), "a\uFFFD");
}

TEST(Text, CountsAndCutsByScalarValues) {
  EXPECT_EQ(utf8::char_count("h\u00E9\U0001F600"), 3u);
  // Three scalar values here span seven bytes (1 + 2 + 4), so a cut by bytes would fail.
  EXPECT_EQ(take_chars("h\u00E9\U0001F600x", 3), "h\u00E9\U0001F600");
  EXPECT_EQ(take_chars("ab", 5), "ab");
}

}  // namespace
}  // namespace vorn::text
