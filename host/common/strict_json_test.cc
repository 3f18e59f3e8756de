/*
 * Checks which texts the strict parser reads and which it refuses, and the message for a repeated
 * key.
 */
#include "host/common/strict_json.h"

#include <gtest/gtest.h>

#include <string>

namespace vorn {
namespace {

TEST(StrictJson, ReadsOneValueAndRefusesRepeatedKeys) {
  struct Case {
    std::string text;
    std::string error;  // empty: reads
  };
  const Case cases[] = {
      {R"({"a": 1, "b": {"a": 2}})", ""},
      {" [1, 2, 3] \n", ""},
      {R"({"a": 1, "a": 2})", "duplicate field `a`"},
      {R"({"x": {"k": 1, "k": 1}})", "duplicate field `k`"},
      {R"([{"k": 1}, {"k": 2}])", ""},  // the same key in sibling objects
  };
  for (const Case& c : cases) {
    auto parsed = parse_strict_json(c.text);
    if (c.error.empty()) {
      // The streamed text is evaluated only on failure, so error() is not called on a result that
      // holds a value.
      EXPECT_TRUE(parsed.ok()) << c.text << ": " << parsed.error().chain();
    } else {
      ASSERT_FALSE(parsed.ok()) << c.text;
      EXPECT_EQ(parsed.error().message(), c.error) << c.text;
    }
  }
  EXPECT_EQ((*parse_strict_json(R"({"b": 2, "a": 1})"))["a"], 1);
}

TEST(StrictJson, RefusesWhatIsNotExactlyOneJsonValue) {
  // The last text is a string with broken UTF-8: 0xC3 needs a continuation byte, and 0x28 is not
  // one.
  for (const char* text : {"", "{", "{} {}", "[1,]", "{\"a\" 1}", "nul", "\"\xC3\x28\""}) {
    EXPECT_FALSE(parse_strict_json(text).ok()) << text;
  }
}

}  // namespace
}  // namespace vorn
