/*
 * Drives the Task Center through a simulated room: participants send wire messages and each test
 * checks what the Task Center sends back to the agent, the submitter and the provider. The fixture
 * joins the submitter and a provider that publishes one action; a test then adds agents, submits
 * tasks and plays the agent by echoing the run id and lease from its envelope. Reading received
 * messages also removes them, so a second read of the same type shows only what arrived since. A
 * check for silence therefore needs earlier messages of that type read first.
 */
#include "tools/broker/task_center.h"

#include <gtest/gtest.h>

#include "tools/broker/room_fixture.h"

namespace vorn_broker {
namespace {

using namespace vorn_wire;

using testing::kRoom;

// The second field is the room; the tests that need another room build a Route with "other-room"
// in that place.
const Route kWp{"so.vorn.word-processor", kRoom, std::nullopt};
const Route kNotes{"so.vorn.notes", kRoom, std::nullopt};

// A router with a submitter and a provider of one action in one room; agents join
// with what joining brings them kept.
class TaskCenterRoom : public testing::RoomFixture {
 protected:
  // The provider has to publish before a test requests an action. Resource "notes.page:1" with
  // action "export" is the one pair that request_action can get admitted with its defaults.
  void SetUp() override {
    submitter_ = add("alice", kWp);
    provider_ = add("notes", kNotes);
    send(provider_, PublishActions{{{"", "notes", "notes.page:1", "export", "{}"}}});
  }
  // The "agent" argument is what makes the participant eligible for runs. The final true keeps
  // messages sent during the join, so envelope() can still read a run that was queued before the
  // agent arrived.
  ConnId add_agent(const std::string& id = "Claude", const Route& route = kWp) {
    return add(id, route, "agent", true);
  }
  // A `from` of 0 selects submitter_. The task goes to the default id of add_agent, so the run is
  // delivered at once if that agent is present and idle, and otherwise waits.
  void submit(const std::string& task_id, ConnId from = 0) {
    send(from ? from : submitter_,
         TaskSubmission{"Claude", task_id, "Export " + task_id, "{\"ctx\":1}", true, std::nullopt});
  }
  // The one envelope the agent received.
  TaskEnvelope envelope(ConnId agent) {
    // EXPECT_EQ does not stop the test, so a missing envelope yields an empty one instead of
    // indexing an empty vector. Reading takes the envelope out, which lets the same call fetch the
    // next run later.
    auto got = received<TaskEnvelope>(agent);
    EXPECT_EQ(got.size(), 1u);
    return got.empty() ? TaskEnvelope{} : got[0];
  }
  // The lease is passed apart from the envelope so that a test can pair a run id with a lease that
  // is not its own. Sequence number 9 is fixed and is expected back in the answer.
  TaskActionAnswer request_action(ConnId agent, const TaskEnvelope& e, const std::string& lease,
                                  const std::string& action = "export",
                                  const std::string& invocation = "inv-1") {
    send(agent, TaskActionRequest{e.run_id, lease, invocation, 9, "notes.page:1", action, "{}"});
    auto got = received<TaskActionAnswer>(agent);
    EXPECT_EQ(got.size(), 1u);
    return got.empty() ? TaskActionAnswer{} : got[0];
  }
  // Always queries with the envelope's own lease; to try a wrong one, a test alters a copy of the
  // envelope.
  CancellationStatus cancel_status(ConnId agent, const TaskEnvelope& e) {
    send(agent, CancellationStatusQuery{e.run_id, e.lease});
    auto got = received<CancellationStatus>(agent);
    EXPECT_EQ(got.size(), 1u);
    return got.empty() ? CancellationStatus{} : got[0];
  }

  ConnId submitter_ = 0, provider_ = 0;
};

// Follows one run from delivery to its end. Three statuses are sent but two are relayed, since the
// one with the forged lease is dropped without ending the run. Once kCompleted is accepted, the
// same id and lease are refused, and the next task gets run id 2.
TEST_F(TaskCenterRoom, MintsALeaseDeliversAndRelaysStatusesUntilTheRunEnds) {
  ConnId agent = add_agent();
  submit("t1");
  TaskEnvelope e = envelope(agent);
  EXPECT_EQ(e.task_id, "t1");
  EXPECT_EQ(e.title, "Export t1");
  EXPECT_EQ(e.action_context_json, "{\"ctx\":1}");
  EXPECT_EQ(e.run_id, 1u);
  EXPECT_EQ(e.version, 1u);
  EXPECT_TRUE(e.model_permitted);
  ASSERT_EQ(e.lease.size(), 64u);
  EXPECT_EQ(e.lease.find_first_not_of("0123456789abcdef"), std::string::npos);

  send(agent, TaskStatus{e.run_id, e.lease, TaskStatusKind::kAccepted, ""});
  send(agent, TaskStatus{e.run_id, "forged", TaskStatusKind::kFailed, "x"});  // wrong lease
  send(agent, TaskStatus{e.run_id, e.lease, TaskStatusKind::kCompleted, "done"});
  auto relayed = received<TaskStatus>(submitter_);
  ASSERT_EQ(relayed.size(), 2u);
  EXPECT_EQ(relayed[0].kind, TaskStatusKind::kAccepted);
  EXPECT_EQ(relayed[1].kind, TaskStatusKind::kCompleted);
  EXPECT_EQ(relayed[1].run_id, e.run_id);
  EXPECT_EQ(relayed[1].lease, "");  // the lease stays with the agent

  // The lease expired with the run.
  EXPECT_EQ(request_action(agent, e, e.lease).text, "the task run is not active");
  EXPECT_EQ(cancel_status(agent, e).error,
            std::optional<std::string>("the task run is not active"));

  submit("t2");
  EXPECT_EQ(envelope(agent).run_id, 2u);
}

// Both tasks are submitted before the agent exists, so joining must deliver the first and hold the
// second. kProgress leaves the run current and releases nothing; kFailed is terminal and releases
// t2 just as a completion would.
TEST_F(TaskCenterRoom, RunsWaitForTheAgentAndGoOneAtATime) {
  submit("t1");
  submit("t2");
  ConnId agent = add_agent();
  TaskEnvelope first = envelope(agent);
  EXPECT_EQ(first.task_id, "t1");
  send(agent, TaskStatus{first.run_id, first.lease, TaskStatusKind::kProgress, "p"});
  EXPECT_TRUE(received<TaskEnvelope>(agent).empty());
  send(agent, TaskStatus{first.run_id, first.lease, TaskStatusKind::kFailed, "no"});
  EXPECT_EQ(envelope(agent).task_id, "t2");
}

// Goes through the refusals first and then one admission, so the single check that the provider
// received nothing covers every refusal before it.
TEST_F(TaskCenterRoom, ActionRequestsAreCheckedBeforeTheProviderIsAsked) {
  ConnId agent = add_agent();
  ConnId intruder = add("mallory", kWp);
  submit("t1");
  TaskEnvelope e = envelope(agent);

  // Sixty-four zeros have the length of a real lease, so the refusal comes from the content and
  // not from a length difference.
  auto wrong = request_action(agent, e, std::string(64, '0'));
  EXPECT_EQ(wrong.outcome, TaskActionOutcome::kNotAdmitted);
  EXPECT_EQ(wrong.text, "the lease does not match the task run");
  // The right id and lease do not help a connection the run was not delivered to; it gets the same
  // answer as for a run that has ended.
  EXPECT_EQ(request_action(intruder, e, e.lease).text, "the task run is not active");
  auto unpublished = request_action(agent, e, e.lease, "delete");
  EXPECT_EQ(unpublished.outcome, TaskActionOutcome::kNotAdmitted);
  EXPECT_EQ(unpublished.text, "no provider in this room publishes that action");
  EXPECT_EQ(request_action(agent, e, e.lease, "export", "").text,
            "the task action has no invocation id");
  // The bound is inclusive at 128 bytes, and 129 is the first length refused.
  EXPECT_EQ(request_action(agent, e, e.lease, "export", std::string(129, 'i')).text,
            "the invocation id is longer than 128 bytes");
  // The arguments alone fill the frame limit, so the other fields push the provider's request over
  // it. Sent directly because request_action has fixed "{}" arguments.
  send(agent, TaskActionRequest{e.run_id, e.lease, "inv-big", 9, "notes.page:1", "export",
                                std::string(limits::kMaxFrameBytes, 'x')});
  auto big = received<TaskActionAnswer>(agent);
  ASSERT_EQ(big.size(), 1u);
  // rfind with position 0 matches only at the start, so this compares a prefix and leaves the rest
  // of the message free.
  EXPECT_EQ(big[0].text.rfind("the request would reach the provider larger than the frame", 0), 0u)
      << big[0].text;
  EXPECT_TRUE(received<InvocationRequest>(provider_).empty());

  // This reuses "inv-1", which earlier refused requests also carried: a refused request does not
  // use up its invocation id.
  auto admitted = request_action(agent, e, e.lease);
  EXPECT_EQ(admitted.outcome, TaskActionOutcome::kAdmitted);
  EXPECT_EQ(admitted.seq, 9u);
  EXPECT_EQ(admitted.run_id, e.run_id);
  auto invoked = received<InvocationRequest>(provider_);
  ASSERT_EQ(invoked.size(), 1u);
  EXPECT_EQ(invoked[0].invocation_id, "inv-1");
  EXPECT_EQ(invoked[0].requester, "Claude");
  // The context comes from the task submission; the agent's action request has no field filled
  // with it here.
  EXPECT_EQ(invoked[0].action_context_json, std::optional<std::string>("{\"ctx\":1}"));

  // The provider's states reach the agent as for any invocation.
  send(provider_, InvocationAnswer{"inv-1", InvocationState(InvocationCompleted{})});
  EXPECT_EQ(received<InvocationAnswer>(agent).size(), 1u);
  send(agent, InvocationStatusQuery{"inv-1"});
  auto status = received<InvocationStatus>(agent);
  ASSERT_EQ(status.size(), 1u);
  EXPECT_TRUE(status[0].state && is_terminal(*status[0].state));
}

// Cancelling a delivered run only marks it. The agent still holds the run, can query it and is
// refused further actions, until it reports a terminal status itself.
TEST_F(TaskCenterRoom, OnlyTheSubmitterCancels) {
  ConnId agent = add_agent();
  ConnId other = add("bob", kWp);
  submit("t1");
  TaskEnvelope e = envelope(agent);
  send(other, TaskCancel{e.run_id});
  EXPECT_FALSE(cancel_status(agent, e).cancelled);
  send(submitter_, TaskCancel{e.run_id});
  auto status = cancel_status(agent, e);
  EXPECT_TRUE(status.cancelled);
  EXPECT_FALSE(status.error.has_value());
  EXPECT_EQ(request_action(agent, e, e.lease).outcome, TaskActionOutcome::kCancelled);

  // A run cancelled while it waits is never delivered.
  submit("t2");
  // Run ids are consecutive, so t2 has the first id plus one. The submitter has received no status
  // naming it, because the run waits behind a busy agent.
  send(submitter_, TaskCancel{e.run_id + 1});
  auto cancelled = received<TaskStatus>(submitter_);
  // Two cancels produce one status: a waiting run ends at once, while a delivered one ends when
  // its agent says so.
  ASSERT_EQ(cancelled.size(), 1u);
  EXPECT_EQ(cancelled[0].kind, TaskStatusKind::kCancelled);
  // Ending the first run is what would deliver t2 if it were still queued, so the empty check
  // below depends on this step.
  send(agent, TaskStatus{e.run_id, e.lease, TaskStatusKind::kCancelled, "c"});
  EXPECT_TRUE(received<TaskEnvelope>(agent).empty());
}

// Queues are keyed by room and agent id together, so two agents with the same id in different
// rooms do not share runs.
TEST_F(TaskCenterRoom, RunsGoOnlyToAnAgentOfTheSubmittersRoom) {
  ConnId agent = add_agent();
  ConnId outsider = add("eve", Route{"so.vorn.word-processor", "other-room", std::nullopt});
  submit("t1", outsider);
  EXPECT_TRUE(received<TaskEnvelope>(agent).empty());
  ConnId theirs = add_agent("Claude", Route{"so.vorn.word-processor", "other-room", std::nullopt});
  EXPECT_EQ(envelope(theirs).task_id, "t1");

  // A participant that merely took the agent's name is not handed runs.
  leave(agent);
  // Joins under the agent's id but as "app". The run must stay queued past this join and go to the
  // real agent afterwards.
  ConnId impostor = add("Claude", kNotes, "app", true);
  submit("t2");
  EXPECT_TRUE(received<TaskEnvelope>(impostor).empty());
  EXPECT_EQ(envelope(add_agent()).task_id, "t2");
}

// Crosses the ids and leases of two consecutive runs of one agent. The first run must be completed
// before the second is delivered.
TEST_F(TaskCenterRoom, ALeaseIsGoodForItsOwnRunOnly) {
  ConnId agent = add_agent();
  submit("t1");
  submit("t2");
  TaskEnvelope first = envelope(agent);
  send(agent, TaskStatus{first.run_id, first.lease, TaskStatusKind::kCompleted, "done"});
  TaskEnvelope second = envelope(agent);
  ASSERT_NE(first.lease, second.lease);
  // Discards the status relayed for the first run's completion, so that the empty checks below see
  // only what the forged statuses cause.
  received<TaskStatus>(submitter_);

  // The first run's lease with the second run's id, and the other way round.
  EXPECT_EQ(request_action(agent, second, first.lease).text,
            "the lease does not match the task run");
  EXPECT_EQ(request_action(agent, first, second.lease).text, "the task run is not active");
  TaskEnvelope crossed = second;
  crossed.lease = first.lease;
  // An action request with a wrong lease is told of the mismatch, but a cancellation query gets
  // the same answer as for an unknown run.
  EXPECT_EQ(cancel_status(agent, crossed).error,
            std::optional<std::string>("the task run is not active"));
  send(agent, TaskStatus{second.run_id, first.lease, TaskStatusKind::kFailed, "forged"});
  EXPECT_TRUE(received<TaskStatus>(submitter_).empty());
  EXPECT_TRUE(received<InvocationRequest>(provider_).empty());

  // The submitter never learns a lease and cannot use the agent's.
  EXPECT_EQ(request_action(submitter_, second, second.lease).text, "the task run is not active");
  send(submitter_, TaskStatus{second.run_id, second.lease, TaskStatusKind::kCompleted, "x"});
  EXPECT_TRUE(received<TaskStatus>(submitter_).empty());
  // Still admitted, which shows that neither forged status ended the run.
  EXPECT_EQ(request_action(agent, second, second.lease).outcome, TaskActionOutcome::kAdmitted);
}

// Tests the per-task bound first and then the bound on the total. The target agent never joins, so
// each accepted run stays held and keeps counting.
TEST_F(TaskCenterRoom, WhatSubmissionsHoldIsBounded) {
  ConnId bob = add("bob", kWp);
  send(bob, TaskSubmission{"Absent", "t", std::string(limits::kMaxTaskBytes, 'a'), "{}", false,
                           std::nullopt});
  auto refused = received<TaskStatus>(bob);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].kind, TaskStatusKind::kFailed);
  EXPECT_EQ(refused[0].run_id, 0u);
  EXPECT_EQ(refused[0].text, "the task is larger than 1048576 bytes");

  const std::string title(limits::kMaxTaskBytes - 16, 'a');
  // The 3 is the task id "t" plus the context "{}". With a task bound of 1048576 the title has
  // 1048560 bytes, so each run counts 1048563 plus the overhead. The division rounds down, so
  // `fit` runs are accepted and one more would exceed the total.
  const size_t fit = limits::kMaxHeldTaskBytes / (title.size() + 3 + limits::kRunOverheadBytes);
  for (size_t i = 0; i < fit; ++i)
    send(bob, TaskSubmission{"Absent", "t", title, "{}", false, std::nullopt});
  // Each accepted run waits for its agent, and the submitter is told so at once.
  auto waiting = received<TaskStatus>(bob);
  ASSERT_EQ(waiting.size(), fit);
  for (const auto& status : waiting) {
    EXPECT_EQ(status.kind, TaskStatusKind::kProgress);
    EXPECT_NE(status.run_id, 0u);
    EXPECT_EQ(status.text, "Waiting for Absent to join the room");
  }
  send(bob, TaskSubmission{"Absent", "t", title, "{}", false, std::nullopt});
  refused = received<TaskStatus>(bob);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].text, "the Task Center is full");

  // What a departed submitter left waiting is given back.
  leave(bob);
  submit("t1");
  EXPECT_EQ(envelope(add_agent()).task_id, "t1");
}

// Only the delivered run fails. t2 stays queued with no status of its own and goes to the agent's
// new connection, while t1 is not delivered again.
TEST_F(TaskCenterRoom, AnAgentThatLeavesFailsItsRun) {
  ConnId agent = add_agent();
  submit("t1");
  submit("t2");
  envelope(agent);
  leave(agent);
  auto relayed = received<TaskStatus>(submitter_);
  ASSERT_EQ(relayed.size(), 1u);
  EXPECT_EQ(relayed[0].kind, TaskStatusKind::kFailed);
  EXPECT_EQ(relayed[0].text, "the agent left the room");
  ConnId back = add_agent();
  EXPECT_EQ(envelope(back).task_id, "t2");
}

// The delivered run t1 is marked cancelled and t2 is dropped from the queue. The agent's terminal
// status then frees it, and nothing may follow.
TEST_F(TaskCenterRoom, ASubmitterThatLeavesTakesItsRunsAlong) {
  ConnId agent = add_agent();
  ConnId bob = add("bob", kWp);
  submit("t1", bob);
  submit("t2", bob);
  TaskEnvelope e = envelope(agent);
  leave(bob);
  EXPECT_TRUE(cancel_status(agent, e).cancelled);
  send(agent, TaskStatus{e.run_id, e.lease, TaskStatusKind::kCancelled, "c"});
  EXPECT_TRUE(received<TaskEnvelope>(agent).empty());
}

// A raw envelope keeps its own lease, run id 0 and version 2. Statuses are matched by those
// values, yet actions are refused even when both match. The later delivery of t2 shows that the
// agent's kFailed ended the raw run.
TEST_F(TaskCenterRoom, RawEnvelopesAreDeliveredAsTheyAreAndPerformNothing) {
  ConnId agent = add_agent();
  const TaskEnvelope raw{"t", "T", "my-lease", "{}", 0, 2, false};
  send(submitter_, TaskSubmission{"Claude", "", "", "", false, raw});
  TaskEnvelope e = envelope(agent);
  EXPECT_EQ(e, raw);
  EXPECT_EQ(request_action(agent, e, e.lease).text, "the task run holds no Task Center lease");
  send(agent, TaskStatus{0, "my-lease", TaskStatusKind::kFailed, "refused"});
  auto relayed = received<TaskStatus>(submitter_);
  ASSERT_EQ(relayed.size(), 1u);
  EXPECT_EQ(relayed[0].text, "refused");
  submit("t2");
  EXPECT_EQ(envelope(agent).task_id, "t2");
}

TEST(Leases, AreRandomHexAndComparedWhole) {
  const std::string a = random_lease(), b = random_lease();
  EXPECT_EQ(a.size(), 64u);
  EXPECT_NE(a, b);
  EXPECT_TRUE(same_lease(a, a));
  EXPECT_FALSE(same_lease(a, b));
  // A 63-character prefix must not match, so the lengths have to agree as well as the bytes.
  EXPECT_FALSE(same_lease(a, a.substr(0, 63)));
  EXPECT_FALSE(same_lease("", a));
}

}  // namespace
}  // namespace vorn_broker
