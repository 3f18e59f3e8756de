/*
 * Drives a Provider with a fake clock and hand-made messages, then compares the messages and
 * printed lines that come back. A request goes in through on_message, and tick gives out the
 * outcomes whose delay has passed, so a test moves the clock and ticks again to see the rest.
 * Fixture holds the clock, the provider and the collected output, and every test makes its own.
 */
#include "tools/room/provider.h"

#include <gtest/gtest.h>

#include "host/actions/json.h"
#include "host/actions/record_json.h"

namespace vorn_room {
namespace {

using namespace std::chrono_literals;
using vorn_actions::Json;
using namespace vorn_wire;

// All actions share one resource id, so the action key is what tells them apart.
ScriptedAction action(std::string key, ScriptedOutcome outcome,
                      std::optional<std::string> reason = std::nullopt,
                      std::chrono::milliseconds after = 0ms) {
  ScriptedAction a;
  a.app = "kitchen";
  a.record.resource_id = "kitchen.machine:1";
  a.record.action_key = std::move(key);
  a.record.resource_kind = "kitchen.machine";
  a.record.resource_label = "Coffee machine";
  // Reads the key back from the record because the parameter was moved from above.
  a.record.action_label = "Do " + a.record.action_key;
  a.outcome = outcome;
  a.after = after;
  a.reason = std::move(reason);
  return a;
}

// Only brew has a delay. Steam and pour both cancel, without and with a reason, so both forms of
// the cancelled state are covered.
ProviderScript script() {
  ScriptedAction brew = action("brew", ScriptedOutcome::kComplete, std::nullopt, 300ms);
  brew.output = {{"kitchen.cup:1"}, "{\"ml\":200}"};
  return {
      "7",
      {brew, action("grind", ScriptedOutcome::kFail, "no beans"),
       action("steam", ScriptedOutcome::kCancel), action("pour", ScriptedOutcome::kCancel, "spilt"),
       action("boil", ScriptedOutcome::kHang), action("open", ScriptedOutcome::kRefuse, "locked")}};
}

// The provider key here is 3 while the script's is 7, and the tests still expect these requests to
// be served: an action is found by its resource id and action key.
InvocationRequest request(std::string id, std::string key) {
  InvocationRequest r;
  r.invocation_id = std::move(id);
  r.provider_key = "3";
  r.resource_id = "kitchen.machine:1";
  r.action_key = std::move(key);
  r.arguments_json = R"({"size":"large"})";
  r.confirmation = {Confirmation::Kind::kPhrase, "brew it"};
  r.requester = "Claude";
  return r;
}

// The clock is declared before the provider because members are built in that order and the
// provider is built from the clock.
struct Fixture {
  vorn::FakeClock clock;
  Provider provider{script(), clock};
  std::vector<Message> out;
  std::vector<std::string> lines;

  // Clears the messages first, so the result belongs to this call alone, while the printed lines
  // pile up over the whole test. The tick after the message lets an outcome that is already due
  // come out in the same batch.
  std::vector<Message> send(Message m) {
    out.clear();
    provider.on_message(m, out, lines);
    provider.tick(out);
    return out;
  }
  std::vector<Message> tick() {
    out.clear();
    provider.tick(out);
    return out;
  }
};

// Returns Message and not InvocationAnswer so that std::vector{answer(...)} becomes a vector of
// Message, the type that send and tick return.
Message answer(std::string id, InvocationState state) {
  return InvocationAnswer{std::move(id), std::move(state)};
}

// An empty state stands for an invocation id that the provider does not know.
std::vector<Message> status(std::string id, std::optional<InvocationState> state) {
  return {InvocationStatus{std::move(id), std::move(state)}};
}

Message refusal(std::string id, std::string why) {
  return InvocationAnswer{std::move(id), InvocationRefusal{std::move(why)}};
}

TEST(Provider, PublishesEveryActionUnderTheScriptsKeyWithARecordThatReadsBack) {
  Fixture f;
  PublishActions published = f.provider.publish();
  ASSERT_EQ(published.actions.size(), 6u);
  const PublishedAction& first = published.actions[0];
  EXPECT_EQ(first.provider_key, "7");
  EXPECT_EQ(first.app, "kitchen");
  EXPECT_EQ(first.resource_id, "kitchen.machine:1");
  EXPECT_EQ(first.action_key, "brew");
  // The record travels as JSON text inside the message, so it is parsed first and then read as a
  // record.
  auto record = vorn_actions::door::record_from_json(Json::parse(first.record_json));
  ASSERT_TRUE(record.ok()) << record.error().chain();
  EXPECT_EQ(record->action_label, "Do brew");
}

TEST(Provider, AdmitsThenCompletesAfterTheDelayAndPrintsTheInvocation) {
  Fixture f;
  EXPECT_EQ(f.send(request("i-1", "brew")), std::vector{answer("i-1", InvocationAdmitted{})});
  ASSERT_EQ(f.lines.size(), 1u);
  // Both sides are parsed, so the order of members and the spacing of the printed line do not
  // matter. The arguments must appear as a JSON object, not as the text they arrived in.
  EXPECT_EQ(Json::parse(f.lines[0]),
            Json::parse(R"({"resource_id": "kitchen.machine:1", "action_key": "brew",
                            "arguments": {"size": "large"}, "confirmation": {"phrase": "brew it"},
                            "invocation_id": "i-1", "requester": "Claude"})"));
  // The clock has not moved since the request, so the 300 ms count from now.
  EXPECT_EQ(f.provider.next_due(), f.clock.now() + 300ms);

  // One millisecond short of the delay nothing is due and the invocation still counts as admitted.
  // The next millisecond makes it exactly 300, which is enough.
  f.clock.advance(299ms);
  EXPECT_TRUE(f.tick().empty());
  EXPECT_EQ(f.send(InvocationStatusQuery{"i-1"}), status("i-1", InvocationAdmitted{}));
  f.clock.advance(1ms);
  const InvocationState done = InvocationCompleted{{{"kitchen.cup:1"}, "{\"ml\":200}"}};
  EXPECT_EQ(f.tick(), std::vector{answer("i-1", done)});
  EXPECT_TRUE(f.tick().empty()) << "the outcome is sent once";
  EXPECT_FALSE(f.provider.next_due());
  // A settled invocation is still remembered, so a query gets its final state.
  EXPECT_EQ(f.send(InvocationStatusQuery{"i-1"}), status("i-1", done));
}

TEST(Provider, AnswersEachOutcomeAsScripted) {
  const struct {
    std::string key;
    std::vector<Message> answers;
  } kCases[] = {
      {"grind", {answer("x", InvocationAdmitted{}), answer("x", InvocationFailed{"no beans"})}},
      {"steam", {answer("x", InvocationAdmitted{}), answer("x", InvocationCancelled{})}},
      {"pour", {answer("x", InvocationAdmitted{}), answer("x", InvocationCancelled{"spilt"})}},
      {"boil", {answer("x", InvocationAdmitted{})}},
      {"open", {refusal("x", "locked")}},
      {"sing", {refusal("x", "this provider does not offer kitchen.machine:1#sing")}},
  };
  for (const auto& c : kCases) {
    // A new provider for each case lets them all use the id x, which a single provider would
    // refuse the second time.
    Fixture f;
    std::vector<Message> answers = f.send(request("x", c.key));
    // Far longer than the 300 ms in the script, so an outcome still missing after this tick is one
    // that never comes, as with boil.
    f.clock.advance(24h);
    for (Message& m : f.tick()) answers.push_back(std::move(m));
    EXPECT_EQ(answers, c.answers) << c.key;
    EXPECT_EQ(f.lines.size(), 1u) << "every invocation is printed: " << c.key;
  }
}

TEST(Provider, RefusesARepeatedInvocationIdAndDoesNotKnowRefusedOnes) {
  Fixture f;
  f.send(request("i-1", "boil"));
  // Boil hangs, so i-1 is still running. The id alone causes the refusal, though the second
  // request names another action.
  EXPECT_EQ(f.send(request("i-1", "brew")),
            std::vector{refusal("i-1", "the invocation id is already in use")});
  f.send(request("i-2", "open"));
  // A refused invocation leaves nothing behind, so its id is unknown afterwards.
  EXPECT_EQ(f.send(InvocationStatusQuery{"i-2"}), status("i-2", std::nullopt));
}

TEST(Provider, IdleTimeCountsFromTheLastInvocation) {
  Fixture f;
  const auto start = f.clock.now();
  // Before the first invocation the time is the provider's start, which gives idle time a point to
  // count from.
  EXPECT_EQ(f.provider.last_invocation(), start);
  f.clock.advance(5s);
  f.send(request("i-1", "boil"));
  EXPECT_EQ(f.provider.last_invocation(), start + 5s);
}

TEST(Provider, ForgetsTheOldestSettledInvocationsButNeverOneStillRunning) {
  Fixture f;
  // The clock stands still during the loop, so all these invocations run at once and fall due at
  // the same instant.
  for (size_t i = 0; i < Provider::kRememberedInvocations; ++i) {
    f.send(request("run-" + std::to_string(i), "brew"));  // each waits 300 ms
  }
  EXPECT_EQ(f.send(request("more", "brew")),
            std::vector{refusal("more", "the provider has too many invocations running")});
  f.clock.advance(300ms);
  EXPECT_EQ(f.tick().size(), Provider::kRememberedInvocations);
  // The memory is still full, but its entries have settled, so the oldest, run-0, is dropped to
  // make room.
  EXPECT_EQ(f.send(request("more", "boil")), std::vector{answer("more", InvocationAdmitted{})});
  EXPECT_EQ(f.send(InvocationStatusQuery{"run-0"}), status("run-0", std::nullopt));
  EXPECT_EQ(f.send(InvocationStatusQuery{"run-1"}).size(), 1u);
}

}  // namespace
}  // namespace vorn_room
