/*
 * Builds actions files as JSON values, dumps them to text and passes them to
 * parse_provider_script. One test checks what a good file yields and follows its actions on into
 * terminal_state; the other checks the error that each bad file gives. Two small builders supply a
 * valid survey record and a file of one action, so a case spells out little more than the member
 * it is about.
 */
#include "tools/room/provider_script.h"

#include <gtest/gtest.h>

#include "host/actions/json.h"

namespace vorn_room {
namespace {

using vorn_actions::Json;

// The record must stay valid as it stands: the failing cases rely on it so that the member they
// spoil is the only thing wrong. Two actions in one file need different arguments, because a
// repeated pair of resource id and action key is refused.
Json record(std::string resource_id = "kitchen.machine:1", std::string action_key = "brew") {
  // Each inner pair begins with a text, so the brace list becomes a JSON object and not an array
  // of arrays.
  return {{"resource_id", resource_id},
          {"action_key", action_key},
          {"resource_kind", "kitchen.machine"},
          {"resource_label", "Coffee machine"},
          {"action_label", "Brew coffee"},
          {"description", nullptr},
          {"availability", "Available"},
          {"confirmation", "None"},
          {"permission", "Write"},
          {"risk", "Low"},
          {"retry", "AtMostOnce"},
          {"reversible", false},
          {"execution", "Immediate"},
          {"result", "None"},
          {"parameters", Json::array()},
          {"input", nullptr}};
}

// The explicit Json::array makes an array of one whatever the action holds. The action therefore
// sits at index 0, which is why the expected errors speak of actions[0].
Json file_with(Json action) {
  return {{"provider_key", "7"}, {"actions", Json::array({std::move(action)})}};
}

TEST(ProviderScript, ReadsEveryOutcomeWithItsDefaults) {
  // Optional members are given in some actions and left out of others, so one file shows both how
  // they are read and what they default to.
  Json file = {{"provider_key", "7"},
               {"actions",
                {{{"record", record()},
                  {"outcome", "complete"},
                  {"after_ms", 250},
                  {"output", {{"resources", {"kitchen.cup:1"}}, {"value", {{"ml", 200}}}}}},
                 {{"app", "pantry"},
                  {"record", record("kitchen.grinder:1", "grind")},
                  {"outcome", "fail"},
                  {"reason", "no beans"}},
                 {{"record", record("kitchen.steamer:1", "steam")}, {"outcome", "cancel"}},
                 {{"record", record("kitchen.kettle:1", "boil")}, {"outcome", "hang"}},
                 {{"record", record("kitchen.door:1", "open")},
                  {"outcome", "refuse"},
                  {"reason", "locked"}}}}};
  auto script = parse_provider_script(file.dump());
  ASSERT_TRUE(script.ok()) << script.error().chain();
  EXPECT_EQ(script->provider_key, "7");
  ASSERT_EQ(script->actions.size(), 5u);
  const ScriptedAction& brew = script->actions[0];
  // With no app given, the part of the resource id before the dot is used: kitchen.machine:1 gives
  // kitchen. The second action names pantry, which wins over the kitchen prefix of its own
  // resource id.
  EXPECT_EQ(brew.app, "kitchen");
  EXPECT_EQ(brew.record.action_label, "Brew coffee");
  EXPECT_EQ(brew.after, std::chrono::milliseconds(250));
  EXPECT_EQ(brew.output.resources, std::vector<std::string>{"kitchen.cup:1"});
  // The value is kept as JSON text, so this compares characters: even a space after the colon
  // would make it fail.
  EXPECT_EQ(brew.output.value_json, std::optional<std::string>("{\"ml\":200}"));
  EXPECT_EQ(script->actions[1].app, "pantry");
  EXPECT_EQ(script->actions[2].after, std::chrono::milliseconds(0));
  EXPECT_FALSE(script->actions[2].reason);

  using vorn_wire::InvocationState;
  // A completed state carries the whole scripted output, both resources and value.
  EXPECT_EQ(terminal_state(brew), InvocationState(vorn_wire::InvocationCompleted{brew.output}));
  EXPECT_EQ(terminal_state(script->actions[1]),
            InvocationState(vorn_wire::InvocationFailed{"no beans"}));
  EXPECT_EQ(terminal_state(script->actions[2]),
            InvocationState(vorn_wire::InvocationCancelled{std::nullopt}));
  // A hanging action never settles and a refused one is never admitted, so neither has a state to
  // end in.
  EXPECT_FALSE(terminal_state(script->actions[3]));
  EXPECT_FALSE(terminal_state(script->actions[4]));
}

TEST(ProviderScript, RefusesBadFilesSayingWhatIsWrong) {
  Json no_label = record();
  no_label.erase("action_label");
  // The two actions differ in outcome only, which shows that the resource id and action key alone
  // decide what counts as a repeat.
  Json twice = {{"provider_key", "7"},
                {"actions",
                 {{{"record", record()}, {"outcome", "hang"}},
                  {{"record", record()}, {"outcome", "complete"}}}}};
  // Each error is a fragment to look for, not the full message. The after_ms cases stand on both
  // sides of the allowed range and inside it: -1 is below zero, 1.5 is not whole, and 86400001 is
  // one more than kMaxAfterMs, which is 24 * 60 * 60 * 1000 = 86400000.
  const struct {
    std::string text;
    std::string error;
  } kCases[] = {
      {"{\"provider_key\": ", "the file is not JSON"},
      {"[]", "the file must be a JSON object"},
      {R"({"actions": []})", "provider_key must be a text"},
      {R"({"provider_key": "7"})", "actions must be an array"},
      {R"({"provider_key": "7", "actions": [], "extra": 1})", "unknown member `extra`"},
      {file_with({{"record", record()}, {"outcome", "explode"}}).dump(),
       "actions[0].outcome must be one of complete, fail, cancel, hang, refuse"},
      {file_with({{"record", record()}}).dump(), "actions[0].outcome must be one of"},
      {file_with({{"outcome", "hang"}}).dump(), "actions[0].record does not read"},
      {file_with({{"record", no_label}, {"outcome", "hang"}}).dump(),
       "actions[0].record does not read: survey record: `action_label` must be a text"},
      {file_with({{"record", record()}, {"outcome", "fail"}}).dump(),
       "actions[0].reason must be given for a failing or refusing action"},
      {file_with({{"record", record()}, {"outcome", "refuse"}, {"reason", 3}}).dump(),
       "actions[0].reason must be a text"},
      {file_with({{"record", record()}, {"outcome", "hang"}, {"after_ms", -1}}).dump(),
       "actions[0].after_ms must be a whole number"},
      {file_with({{"record", record()}, {"outcome", "hang"}, {"after_ms", 1.5}}).dump(),
       "actions[0].after_ms must be a whole number"},
      {file_with({{"record", record()}, {"outcome", "hang"}, {"after_ms", 86400001}}).dump(),
       "actions[0].after_ms must be a whole number"},
      {file_with({{"record", record()}, {"outcome", "complete"}, {"output", {{"resources", {1}}}}})
           .dump(),
       "actions[0].output.resources must be an array of texts"},
      {file_with({{"record", record()}, {"outcome", "hang"}, {"afterms", 5}}).dump(),
       "actions[0] has an unknown member `afterms`"},
      {twice.dump(), "actions[1] repeats the resource id and action key"},
  };
  for (const auto& c : kCases) {
    auto script = parse_provider_script(c.text);
    // The assertion ends the test at the first file that is wrongly accepted, since the next check
    // reads an error that would not exist.
    ASSERT_FALSE(script.ok()) << c.text;
    EXPECT_NE(script.error().chain().find(c.error), std::string::npos)
        << c.text << "\n  gave: " << script.error().chain();
  }
}

}  // namespace
}  // namespace vorn_room
