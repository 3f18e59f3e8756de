/*
 * Pins the exact wording of the refusals and the edges of the numeric ranges. Most inputs are
 * parsed from JSON text, so the checks also depend on how the parser stores a number: signed,
 * unsigned or floating point. Messages are compared whole, so a change of wording in the readers
 * has to be made here too.
 */
#include "host/actions/strict_fields.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>

namespace vorn_actions::strict {
namespace {

TEST(StrictFields, RefusalsNameWhatWasFoundAndExpected) {
  struct Case {
    const char* json;
    const char* message;
  };
  // One row for each kind that describe() can name, except string, which the string reader
  // accepts; the boolean reader below covers that one.
  const Case cases[] = {
      {"null", "invalid type: null, expected a string"},
      {"true", "invalid type: boolean `true`, expected a string"},
      {"3", "invalid type: integer `3`, expected a string"},
      {"-1.5", "invalid type: floating point `-1.5`, expected a string"},
      {"[1]", "invalid type: sequence, expected a string"},
      {"{}", "invalid type: map, expected a string"},
  };
  for (const auto& c : cases) {
    std::string v;
    auto status = read(In::parse(c.json), v);
    // Stops the test here if the read succeeded, since there would be no error to ask for a
    // message.
    ASSERT_FALSE(status.ok()) << c.json;
    EXPECT_EQ(status.error().message(), c.message);
  }
  bool b = false;
  EXPECT_EQ(read(In::parse("\"yes\""), b).error().message(),
            "invalid type: string \"yes\", expected a boolean");
}

TEST(StrictFields, IntegersAndNumbersKeepTheirRanges) {
  uint8_t u8 = 0;
  EXPECT_TRUE(read(In::parse("255"), u8).ok());
  EXPECT_EQ(u8, 255);
  // 255 is the largest uint8_t, so 256 is the first value refused, and as a bad value rather than
  // a bad type.
  EXPECT_EQ(read(In::parse("256"), u8).error().message(),
            "invalid value: integer `256`, expected u8");
  uint32_t u32 = 0;
  EXPECT_EQ(read(In::parse("-1"), u32).error().message(),
            "invalid value: integer `-1`, expected u32");
  // A whole number written with a fraction is stored as floating point, so it is refused by type
  // although its value would fit.
  EXPECT_EQ(read(In::parse("1.0"), u32).error().message(),
            "invalid type: floating point `1.0`, expected u32");
  int64_t i64 = 0;
  EXPECT_EQ(read(In::parse("9223372036854775808"), i64).error().message(),
            "invalid value: integer `9223372036854775808`, expected i64");
  // The int64_t minimum has the same digits as the refused literal above, but the minus sign makes
  // the parser store it signed, and it fits.
  EXPECT_TRUE(read(In::parse("-9223372036854775808"), i64).ok());
  double d = 0;
  // Infinity has no JSON literal, so the value is constructed directly.
  EXPECT_EQ(read(In(std::numeric_limits<double>::infinity()), d).error().message(),
            "number out of range");
  EXPECT_TRUE(read(In::parse("7"), d).ok());
  EXPECT_EQ(d, 7.0);
}

TEST(StrictFields, VariantsAndMembers) {
  constexpr std::array<std::string_view, 3> three = {"A", "B", "C"};
  // Prefixes of one array give the lengths 0, 1 and 2, each with its own wording; the full three
  // names take the list form.
  EXPECT_EQ(expected_one_of(std::span(three).first(0)), "no variants");
  EXPECT_EQ(expected_one_of(std::span(three).first(1)), "`A`");
  EXPECT_EQ(expected_one_of(std::span(three).first(2)), "`A` or `B`");
  EXPECT_EQ(unknown_variant("D", three).message(),
            "unknown variant `D`, expected one of `A`, `B`, `C`");
  EXPECT_EQ(missing_field("id").message(), "missing field `id`");
  EXPECT_EQ(unit_variant("struct variant").message(),
            "invalid type: unit variant, expected struct variant");
  In two = In::parse(R"({"A":1,"B":2})");
  EXPECT_EQ(single_member(two, "Thing").error().message(),
            "invalid type: map with 2 entries, expected enum Thing");
  EXPECT_EQ(single_member(In::parse("[]"), "Thing").error().message(),
            "invalid type: sequence, expected enum Thing");
  // The value is named because the returned iterator refers into it.
  In one = In::parse(R"({"A":1})");
  EXPECT_EQ(single_member(one, "Thing").value().key(), "A");
}

}  // namespace
}  // namespace vorn_actions::strict
