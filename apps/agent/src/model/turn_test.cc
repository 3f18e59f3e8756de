/*
 * Feeds literal bodies to parse_turn and json_depth. One test checks how a good turn is sorted,
 * one that malformed bodies give a bounded, readable failure text, and one the depth count itself.
 */
#include "apps/agent/src/model/turn.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vorn_agent {
namespace {

using ::testing::StartsWith;

// Flattens either outcome to a string, so a body that unexpectedly parses shows up as "(a turn)"
// in a failed comparison.
std::string failure_of(std::string_view body) {
  auto turn = parse_turn(body);
  auto* text = std::get_if<std::string>(&turn);
  return text ? *text : "(a turn)";
}

TEST(Turn, KeepsTheContentAndSortsTheCalls) {
  auto parsed = parse_turn(R"({"content":[{"type":"text","text":"hm"},
      {"type":"tool_use","id":"a","name":"list_applications"},
      {"type":"tool_use","id":"b","name":"describe_operation","input":{"operation":"x"}},
      "stray", {"type":"image"}]})");
  ASSERT_TRUE(std::holds_alternative<Turn>(parsed)) << failure_of("");
  const Turn& turn = std::get<Turn>(parsed);
  // The text, the bare string and the image are no calls, yet they stay in the content.
  EXPECT_EQ(turn.content.size(), 5u);
  EXPECT_FALSE(turn.plan_input);
  ASSERT_EQ(turn.discovery.size(), 2u);
  EXPECT_EQ(turn.discovery[0].id, "a");
  EXPECT_EQ(turn.discovery[0].input, Json::object());
  EXPECT_EQ(turn.discovery[1].input, Json({{"operation", "x"}}));
}

TEST(Turn, HostileBodiesEndInAFailureText) {
  EXPECT_EQ(failure_of(std::string(100000, '[') + std::string(100000, ']')),
            "unreadable action response: nested deeper than 64 levels");
  // The outer object, the array and the block make three levels, so the 62nd brace reaches 65 and
  // is refused. Doubled braces are not valid JSON either, but the depth check answers first.
  EXPECT_EQ(failure_of(R"({"content":[{"type":"tool_use","id":"a","name":"x","input":)" +
                       std::string(70, '{') + std::string(70, '}') + "}]}"),
            "unreadable action response: nested deeper than 64 levels");
  // Brackets inside strings are text, not nesting.
  EXPECT_EQ(
      failure_of(R"({"content":[{"type":"text","text":")" + std::string(1000, '[') + R"("}]})"),
      "the model neither discovered actions nor submitted a plan");

  const std::string bad_utf8 =
      failure_of("{\"content\":[{\"type\":\"text\",\"text\":\"\xff\xfe\"}]}");
  EXPECT_THAT(bad_utf8, StartsWith("unreadable action response: "));
  EXPECT_EQ(bad_utf8.find('\xff'), std::string::npos) << bad_utf8;

  // An unterminated string of 1 MiB, which the parser's message may quote; the cut to 200
  // characters keeps the result short.
  const std::string long_token = failure_of("\"" + std::string(1 << 20, 'a'));
  EXPECT_THAT(long_token, StartsWith("unreadable action response: "));
  EXPECT_LT(long_token.size(), 1000u);

  EXPECT_EQ(failure_of(""), failure_of(""));
  EXPECT_THAT(failure_of(""), StartsWith("unreadable action response: "));
  // Valid JSON, so it passes the parser and fails for not being an object.
  EXPECT_EQ(failure_of("null"), "action response had no content blocks");
  EXPECT_EQ(failure_of(R"({"content":[{"type":"tool_use","id":"a","name":["plan"]}]})"),
            "tool call had no name");
}

TEST(Turn, DepthIgnoresEscapedQuotes) {
  // The escaped quote keeps three brackets inside the string; two arrays, the object and its inner
  // array make 4.
  EXPECT_EQ(json_depth(R"([["\"[[[", {"a":[]}]])", 10), 4u);
  // The leading closers leave the depth at 0, so the single opener counts as 1.
  EXPECT_EQ(json_depth("]]][", 10), 1u);
}

}  // namespace
}  // namespace vorn_agent
