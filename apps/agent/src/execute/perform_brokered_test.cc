/*
 * Runs the brokered path against a scripted action host and checks replies, sent requests, limits
 * and leftover events. A test fills answers_, calls perform, and then inspects the result together
 * with what the host recorded in requests_, queries_ and others_. The host is the callback SetUp
 * gives to join_playing, which is how a request gets its answer while perform is still blocked
 * waiting for it. Time is measured on the fixture's clock_, the same one that stamps the
 * catalogue.
 */
#include "apps/agent/src/execute/perform_brokered.h"

#include <gtest/gtest.h>

#include <deque>

#include "apps/agent/src/execute/session_host.h"
#include "apps/agent/src/testing/session_test_util.h"
#include "host/actions/record_json.h"

namespace vorn_agent {
namespace {

using namespace vorn_wire;
using testing::SessionFixture;
using vorn_actions::Confirmation;

vorn_actions::ActionParam text_param(std::string name) {
  return vorn_actions::ActionParam(std::move(name), "", false, vorn_actions::ParamKind::kText);
}

// With resource notes.page:1 and action export, the local id is notes.page:1#export; published
// under key 7 it becomes broker:7:notes.page:1#export.
vorn_actions::door::SurveyRecord record(const std::string& resource_id) {
  vorn_actions::door::SurveyRecord r;
  r.resource_id = resource_id;
  r.action_key = "export";
  r.resource_kind = "notes.page";
  r.resource_label = "Page";
  r.action_label = "Export page";
  r.parameters.push_back(text_param("format"));
  return r;
}

// A room whose action host answers from a script: `answers` go out one by one, the
// first as the answer to the request and the rest as the states later status
// queries see (the last one repeats). `silent` never answers the request.
class Brokered : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    // The session is held in an optional because it can be joined only after the base fixture has
    // been set up.
    session_.emplace(join_playing(admitted_config(), [this] { play_host(); }));
    session_->catalogue.records.push_back({"7", "notes", record("notes.page:1")});
    session_->catalogue.last_refresh = clock_.now();
  }

  void play_host() {
    for (Message& m : at_broker()) {
      if (auto* request = std::get_if<InvocationRequest>(&m)) {
        requests_.push_back(*request);
        // The request is recorded before this test, so unanswered requests can still be counted.
        // The emptiness check keeps next_answer from calling front() on an empty deque.
        if (silent_ || answers_.empty()) continue;
        deliver(InvocationAnswer{request->invocation_id, next_answer()});
      } else if (auto* query = std::get_if<InvocationStatusQuery>(&m)) {
        ++queries_;
        std::optional<InvocationState> state;
        // A forgetting host sends an empty state and leaves the script where it is. Otherwise the
        // scripted entry must be a state, since std::get throws on a refusal; a refusal therefore
        // belongs only in the first position.
        if (!forgets_) state = std::get<InvocationState>(next_answer());
        deliver(InvocationStatus{query->invocation_id, state});
      } else {
        others_.push_back(m);
      }
    }
  }
  // The script must not be empty. Status queries meet this because they follow a request that was
  // already answered from it.
  std::variant<InvocationState, InvocationRefusal> next_answer() {
    auto answer = answers_.front();
    if (answers_.size() > 1) answers_.pop_front();
    return answer;
  }

  PlannedStep::Action step(std::string operation = "broker:7:notes.page:1#export",
                           Json arguments = Json{{"format", "pdf"}}) {
    return {std::move(operation), std::move(arguments), Confirmation::none()};
  }
  vorn::Result<BrokeredOutcome> perform(const PlannedStep::Action& s) {
    SessionEditHost host(*session_, state_);
    // The entry is looked up again on each call, so a test may edit the catalogue between calls
    // and see the effect.
    auto entry = find_published_entry(session_->catalogue, session_->link.config.permission_context,
                                      s.operation);
    EXPECT_TRUE(entry.has_value());
    return perform_brokered(*session_, host, s, s.arguments, *entry);
  }
  static std::string failure(const vorn::Result<BrokeredOutcome>& r) {
    EXPECT_TRUE(r.ok());
    auto* f = std::get_if<StepFailed>(&r->outcome);
    // The placeholder makes an unexpected success show up as a readable text mismatch instead of a
    // null dereference.
    return f ? f->text : "(not failed)";
  }

  std::optional<RoomSession> session_;
  ExecutionState state_;
  std::deque<std::variant<InvocationState, InvocationRefusal>> answers_;
  bool silent_ = false;
  bool forgets_ = false;
  std::vector<InvocationRequest> requests_;
  std::vector<Message> others_;
  int queries_ = 0;
};

TEST_F(Brokered, CompletedOperationCarriesTheHostsOutputAndIsLogged) {
  // The admitted state answers the request, running answers the first status query and completed
  // the second, which is why two queries are expected below.
  answers_ = {InvocationAdmitted{}, InvocationRunning{},
              InvocationCompleted{{{"vorn.content:ab"}, "{\"pages\":2}"}}};
  auto result = perform(step());
  ASSERT_TRUE(result.ok()) << result.error().detailed();
  ASSERT_TRUE(std::holds_alternative<StepDone>(result->outcome));
  EXPECT_EQ(result->output.resources, std::vector<std::string>{"vorn.content:ab"});
  ASSERT_EQ(requests_.size(), 1u);
  const InvocationRequest& sent = requests_[0];
  EXPECT_EQ(sent.provider_key, "7");
  EXPECT_EQ(sent.resource_id, "notes.page:1");
  EXPECT_EQ(sent.action_key, "export");
  EXPECT_EQ(sent.arguments_json, "{\"format\":\"pdf\"}");
  EXPECT_FALSE(sent.action_context_json.has_value());
  EXPECT_EQ(sent.confirmation.kind, vorn_wire::Confirmation::Kind::kNone);
  // The id is made fresh for each invocation, so only its form can be checked.
  EXPECT_TRUE(vorn::Uuid::parse(sent.invocation_id).has_value());
  EXPECT_EQ(queries_, 2);
  EXPECT_TRUE(logged("INFO vorn_agent::session: broker action completed"));
  EXPECT_TRUE(logged("invocation=" + sent.invocation_id));
  EXPECT_TRUE(
      logged("ActionOutput { value: Some({\"pages\":2}), resources: [\"vorn.content:ab\"] }"))
      << log();
}

TEST_F(Brokered, OutcomesBecomeReplies) {
  struct Case {
    std::deque<std::variant<InvocationState, InvocationRefusal>> answers;
    std::string reply;
  };
  // A script of one entry is settled by the answer to the request itself, while a script of two
  // needs one status query. The two cancellations cover both the fixed text and a reason passed
  // through unchanged.
  const std::vector<Case> cases = {
      {{InvocationAdmitted{}, InvocationFailed{"the printer is out of paper"}},
       "I couldn't do that - the printer is out of paper"},
      {{InvocationFailed{"no such page"}}, "I couldn't do that - no such page"},
      {{InvocationAdmitted{}, InvocationCancelled{}}, "that action was cancelled"},
      {{InvocationCancelled{"Dana stopped it"}}, "Dana stopped it"},
      {{InvocationRefusal{"no provider in this room publishes that action"}},
       "I couldn't do that - no provider in this room publishes that action"},
  };
  for (const Case& c : cases) {
    // Assigning the whole deque also drops the last answer of the previous case, which next_answer
    // leaves in place.
    answers_ = c.answers;
    EXPECT_EQ(failure(perform(step())), c.reply);
  }
}

TEST_F(Brokered, SilenceAndHangingEndAtTheirLimits) {
  silent_ = true;
  // This answer is unused while the host is silent; it serves the second half, where the
  // invocation stays admitted forever.
  answers_ = {InvocationAdmitted{}};
  auto start = clock_.now();
  EXPECT_EQ(failure(perform(step())), "I couldn't do that - the action host did not answer");
  EXPECT_GE(clock_.now() - start, std::chrono::seconds(10));
  // Staying under eleven seconds shows that an unanswered request is not followed as well, which
  // would add the follow limit to the wait.
  EXPECT_LT(clock_.now() - start, std::chrono::seconds(11));

  silent_ = false;
  start = clock_.now();
  std::string reply = failure(perform(step()));
  // The silent attempt was recorded too, so the second invocation's id is at the back.
  EXPECT_EQ(reply, "action " + requests_.back().invocation_id +
                       " was admitted but did not reach a terminal state in time");
  EXPECT_GE(clock_.now() - start, std::chrono::seconds(30));
  // The extra second leaves room for the last pause and query, which may run past the
  // thirty-second follow limit.
  EXPECT_LT(clock_.now() - start, std::chrono::seconds(31));
  // No cancellation is sent for an invocation the agent stopped following.
  for (const Message& m : others_) EXPECT_FALSE(std::holds_alternative<InvocationCancel>(m));
}

TEST_F(Brokered, AForgottenInvocationCannotBeObserved) {
  answers_ = {InvocationAdmitted{}};
  // The request is still answered as admitted, so the failure comes from the first status query.
  forgets_ = true;
  EXPECT_EQ(failure(perform(step())),
            "I couldn't observe that action - the action host no longer knows that invocation");
}

TEST_F(Brokered, RefusesBeforeSendingWhatTheEntryCannotTake) {
  // The entry declares only `format`, so binding the arguments fails on `colour`.
  EXPECT_EQ(failure(perform(step("broker:7:notes.page:1#export", Json{{"colour", "red"}}))),
            "I couldn't do that - unknown argument `colour`");
  auto confirmed = step();
  confirmed.confirmation = Confirmation::confirm();
  EXPECT_EQ(failure(perform(confirmed)), "that action requires explicit confirmation");
  session_->catalogue.records[0].provider_key = "0";  // no workspace key to stand for it
  // The id has to change along with the key, or the lookup in perform would miss before the
  // provider check is reached.
  EXPECT_EQ(failure(perform(step("broker:0:notes.page:1#export"))),
            "that operation is local-only and cannot be brokered");
  // One check after all three attempts shows that none of them got as far as sending.
  EXPECT_TRUE(requests_.empty());
}

TEST_F(Brokered, EventsMeanwhileArePutBackInOrder) {
  answers_ = {InvocationAdmitted{}, InvocationCompleted{}};
  deliver(Presence{"dana", RoomLocation{kRoom}, Idle{}});
  // This has the same type as the awaited answer but another invocation id, so matching by type
  // alone would wrongly consume it.
  deliver(InvocationAnswer{"not-ours", InvocationState{InvocationAdmitted{}}});
  ASSERT_TRUE(perform(step()).ok());
  // A zero timeout takes only what is already queued, so both events must have been put back by
  // the time perform returned.
  auto first = session_->link.wire.next_event(std::chrono::milliseconds(0));
  auto second = session_->link.wire.next_event(std::chrono::milliseconds(0));
  ASSERT_TRUE(first.ok() && *first && second.ok() && *second);
  EXPECT_NE((*first)->get<Presence>(), nullptr);
  EXPECT_NE((*second)->get<InvocationAnswer>(), nullptr);
}

TEST_F(Brokered, ALocalIdReachesThePublishedEntryAndABrokerIdNeverFallsBackByName) {
  auto local = find_published_entry(session_->catalogue, session_->link.config.permission_context,
                                    "notes.page:1#export");
  ASSERT_TRUE(local.has_value());
  EXPECT_EQ(operation_id(*local), "broker:7:notes.page:1#export");
  // Provider 7 publishes this same resource and action, so the lookup would succeed if broker ids
  // could fall back to a match by name.
  EXPECT_FALSE(find_published_entry(session_->catalogue, session_->link.config.permission_context,
                                    "broker:9:notes.page:1#export")
                   .has_value());
  EXPECT_FALSE(find_published_entry(session_->catalogue, session_->link.config.permission_context,
                                    "notes.page:2#export")
                   .has_value());
}

TEST_F(Brokered, ASequencePerformsEachOperationAndArgumentsOnceAndPassesContentOn) {
  // The repeated completed answer finishes each request at once, without status queries.
  answers_ = {InvocationCompleted{{{"vorn.content:" + std::string(64, 'a')}, std::nullopt}}};
  SessionEditHost host(*session_, state_);
  SessionStepPerformer performer(*session_, state_, host, "p1");
  performer.start_sequence();
  auto s = step("notes.page:1#export");  // a local id the broker publishes
  ASSERT_TRUE(std::holds_alternative<StepDone>(*performer.perform_step(s, false)));
  // Repeating the same operation with the same arguments is skipped and sends nothing. Changing
  // the format makes it a different step, so three calls produce two requests.
  EXPECT_TRUE(std::holds_alternative<StepSkipped>(*performer.perform_step(s, false)));
  s.arguments = Json{{"format", "odt"}};
  ASSERT_TRUE(std::holds_alternative<StepDone>(*performer.perform_step(s, false)));
  EXPECT_EQ(requests_.size(), 2u);

  // The parameter is replaced by `value` and the step supplies no arguments, so the value seen in
  // the request must come from the earlier output. It arrives as the 64 characters alone, without
  // the vorn.content: prefix.
  session_->catalogue.records[0].record.parameters = {text_param("value")};
  auto consuming = step("notes.page:1#export", Json::object());
  ASSERT_TRUE(std::holds_alternative<StepDone>(*performer.perform_step(consuming, true)));
  EXPECT_EQ(Json::parse(requests_.back().arguments_json)["value"], std::string(64, 'a'));
}

}  // namespace
}  // namespace vorn_agent
