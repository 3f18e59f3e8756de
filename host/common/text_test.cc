/*
 * Checks the text helpers on literal inputs, including non-ASCII and ill-formed ones. The cases
 * share no state.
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
  // With white space only, the forward scan reaches the end and the backward one never runs.
  EXPECT_EQ(trim("   "), "");
  EXPECT_EQ(trim(""), "");
}

TEST(Text, LettersDigitsAndWordMarks) {
  struct Case {
    char32_t c;
    bool letter_or_digit;
    bool alphanumeric;
  };
  // The two flags differ only for U+0903, the spacing mark that is_alphanumeric adds.
  const Case cases[] = {
      {U'a', true, true},        {U'Z', true, true},
      {U'7', true, true},        {U'_', false, false},
      {U' ', false, false},      {U'-', false, false},
      {U'\u00E9', true, true},   {U'\u4E2D', true, true},    // é, 中 (Lo)
      {U'\u02B0', true, true},   {U'\u0663', true, true},    // ʰ (Lm), Arabic-Indic three (Nd)
      {U'\u2167', true, true},   {U'\u00B2', true, true},    // Ⅷ (Nl), ² (No)
      {U'\u0903', false, true},  {U'\u0301', false, false},  // Devanagari visarga (Mc), acute (Mn)
      {U'\u00B7', false, false}, {U'\U0001F600', false, false},
  };
  for (const Case& k : cases) {
    // The cast makes a failure print the code point as a hex number.
    EXPECT_EQ(is_letter_or_digit(k.c), k.letter_or_digit) << std::hex << uint32_t(k.c);
    EXPECT_EQ(is_alphanumeric(k.c), k.alphanumeric) << std::hex << uint32_t(k.c);
  }
}

TEST(Text, LowerCasingIsFullUnicode) {
  EXPECT_EQ(to_lower("Claude: Turn The BULLETS"), "claude: turn the bullets");
  EXPECT_EQ(to_lower("\u00C9T\u00C9"), "\u00E9t\u00E9");
  EXPECT_EQ(to_lower("\u0130"), "i\u0307");
  EXPECT_EQ(to_lower("\u039F\u0394\u039F\u03A3"), "\u03BF\u03B4\u03BF\u03C2");  // ΟΔΟΣ → οδος
  // No cased letter comes before it, so a lone sigma takes the non-final form.
  EXPECT_EQ(to_lower("\u03A3"), "\u03C3");
  // The ill-formed byte is decoded as U+FFFD and written back as that character.
  EXPECT_EQ(to_lower("a\xFF"), "a\uFFFD");
}

TEST(Text, CountsAndCutsByScalarValues) {
  EXPECT_EQ(utf8::char_count("h\u00E9\U0001F600"), 3u);
  // Three characters are seven bytes here (1 + 2 + 4), so counting bytes would cut too early.
  EXPECT_EQ(take_chars("h\u00E9\U0001F600x", 3), "h\u00E9\U0001F600");
  EXPECT_EQ(take_chars("ab", 5), "ab");
}

}  // namespace
}  // namespace vorn::text
