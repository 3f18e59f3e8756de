/*
 * Checks the one-line change message, the JSON form and the nonempty helper of the action context.
 * The ActionContext tests start from the same fully filled context and alter copies of it, so a
 * failed expectation points at the members that were changed. The message test compares exact
 * text, while the JSON tests go both ways: out to a string with a fixed member order, back to an
 * equal value, and through inputs with one wrong member.
 */
#include "host/actions/context.h"

#include <gtest/gtest.h>

#include "host/actions/schema.h"

namespace vorn_actions::context {
namespace {

ActionContext run_context() {
  return ActionContext{{"so.vorn.word-processor", "Agent"},
                       {"notes.md", "document", "notes.md"},
                       "Agent task",
                       ContextGroup{"agent-run:p1", "turn the bullets into a table", "agent-run"},
                       "turn the bullets into a table",
                       {}};
}

TEST(ActionContext, ChangeMessageNamesLabelRunAndPurposeOnOneLine) {
  EXPECT_EQ(run_context().change_message(),
            "Agent task — agent-run:p1: turn the bullets into a table");

  ActionContext bare = run_context();
  bare.group.reset();
  // The inner runs each fold to one space, and the trailing line break leaves no space behind.
  bare.purpose = "fix\n  the\ttable\r\n";
  EXPECT_EQ(bare.change_message(), "Agent task: fix the table");

  bare.purpose.reset();
  EXPECT_EQ(bare.change_message(), "Agent task");
  // A label of one space folds to nothing, so with no purpose left there is no message, not a
  // blank one.
  bare.action_label = " ";
  EXPECT_EQ(bare.change_message(), std::nullopt);

  ActionContext wordy = run_context();
  // The text before the purpose, "Agent task — agent-run:p1: ", takes 27 characters, so 300 more
  // make 327 and force a cut.
  wordy.purpose = std::string(300, 'x');
  auto message = wordy.change_message();
  ASSERT_TRUE(message.has_value());
  // The ellipsis is three bytes in UTF-8, hence the three-byte tail; the limit itself counts
  // characters, not bytes.
  EXPECT_EQ(message->substr(message->size() - 3), "…");
  EXPECT_EQ(count_scalars(*message), 200u);
}

TEST(ActionContext, JsonRoundTripsWithTheDocumentedKeys) {
  ActionContext c = run_context().with_facet({"assigned-by", "alice"});
  Json j = c.to_json();
  // Comparing the dumped string pins the member order as well as the values.
  EXPECT_EQ(
      j.dump(),
      R"({"app":{"id":"so.vorn.word-processor","label":"Agent"},)"
      R"("resource":{"id":"notes.md","kind":"document","label":"notes.md"},)"
      R"("action_label":"Agent task",)"
      R"("group":{"id":"agent-run:p1","label":"turn the bullets into a table","kind":"agent-run"},)"
      R"("purpose":"turn the bullets into a table",)"
      R"("facets":[{"key":"assigned-by","value":"alice"}]})");
  auto back = ActionContext::from_json(j);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, c);
}

TEST(ActionContext, FromJsonNamesTheFirstWrongMember) {
  Json j = run_context().to_json();
  struct Case {
    const char* pointer;
    Json value;
    const char* error;
  } cases[] = {
      {"/app", "x", "action context: `app` must be a JSON object"},
      {"/resource/kind", 3, "action context: `resource.kind` must be a text"},
      {"/group", Json::array(), "action context: `group` must be a JSON object"},
      {"/facets", Json::array({{{"key", "k"}}}), "action context: `facets[].value` must be a text"},
  };
  for (const auto& c : cases) {
    // Each case spoils a fresh copy, so errors from earlier cases cannot mask the one expected
    // here.
    Json bad = j;
    bad[Json::json_pointer(c.pointer)] = c.value;
    auto parsed = ActionContext::from_json(bad);
    ASSERT_FALSE(parsed.ok()) << c.pointer;
    EXPECT_EQ(parsed.error().message(), c.error);
  }
  // Leaving these members out is accepted too, not only writing null for an absent group or
  // purpose.
  Json minimal = j;
  minimal.erase("group");
  minimal.erase("purpose");
  minimal.erase("facets");
  EXPECT_TRUE(ActionContext::from_json(minimal).ok());
}

TEST(Nonempty, IsNoneOnlyForTheEmptyText) {
  EXPECT_EQ(nonempty(""), std::nullopt);
  EXPECT_EQ(nonempty(" "), " ");
}

}  // namespace
}  // namespace vorn_actions::context
