#include "tools/broker/task_center.h"

#include <gtest/gtest.h>

#include <map>

#include "host/wire/codec.h"
#include "tools/broker/router.h"

namespace vorn_broker {
namespace {

using namespace vorn_wire;

const std::string kRoom = "8b1c2e9a-0000-4000-8000-000000000001";
const Route kWp{"so.vorn.word-processor", kRoom, std::nullopt};
const Route kNotes{"so.vorn.notes", kRoom, std::nullopt};

// A router with an agent, a submitter and a provider of one action in one room.
class TaskCenterRoom : public ::testing::Test {
 protected:
  void SetUp() override {
    submitter_ = add("alice", kWp);
    provider_ = add("notes", kNotes);
    send(provider_, PublishActions{{{"", "notes", "notes.page:1", "export", "{}"}}});
  }
  ConnId add(const std::string& id, const Route& route, const std::string& kind = "app") {
    const ConnId conn = next_++;
    router_.connected(conn);
    send(conn, Hello{kProtocolVersion, id, kind, route, std::nullopt});
    inbox_[conn].clear();  // the welcome; what joining brings is kept
    send(conn, Join{route});
    return conn;
  }
  void send(ConnId from, Message m) {
    Outbox out;
    router_.handle(from, std::move(m), out);
    collect(out);
  }
  void leave(ConnId conn) {
    Outbox out;
    router_.disconnected(conn, "test", out);
    collect(out);
  }
  void collect(Outbox& out) {
    for (auto& s : out.sends) {
      FrameReader reader;
      reader.append(s.frame->data(), s.frame->size());
      inbox_[s.to].push_back(*decode(**reader.next()));
    }
  }
  template <typename T>
  std::vector<T> received(ConnId conn) {
    std::vector<T> out;
    for (auto& m : inbox_[conn]) {
      if (auto* v = std::get_if<T>(&m)) out.push_back(*v);
    }
    inbox_[conn].clear();
    return out;
  }
  void submit(const std::string& task_id, ConnId from = 0) {
    send(from ? from : submitter_,
         TaskSubmission{"Claude", task_id, "Export " + task_id, "{\"ctx\":1}", true});
  }
  // The one envelope the agent received.
  TaskEnvelope envelope(ConnId agent) {
    auto got = received<TaskEnvelope>(agent);
    EXPECT_EQ(got.size(), 1u);
    return got.empty() ? TaskEnvelope{} : got[0];
  }
  TaskActionAnswer request_action(ConnId agent, const TaskEnvelope& e, const std::string& lease,
                                  const std::string& action = "export",
                                  const std::string& invocation = "inv-1") {
    send(agent, TaskActionRequest{e.run_id, lease, invocation, 9, "notes.page:1", action, "{}"});
    auto got = received<TaskActionAnswer>(agent);
    EXPECT_EQ(got.size(), 1u);
    return got.empty() ? TaskActionAnswer{} : got[0];
  }
  CancellationStatus cancel_status(ConnId agent, const TaskEnvelope& e) {
    send(agent, CancellationStatusQuery{e.run_id, e.lease});
    auto got = received<CancellationStatus>(agent);
    EXPECT_EQ(got.size(), 1u);
    return got.empty() ? CancellationStatus{} : got[0];
  }

  Router router_;
  ConnId next_ = 10;
  ConnId submitter_ = 0, provider_ = 0;
  std::map<ConnId, std::vector<Message>> inbox_;
};

TEST_F(TaskCenterRoom, MintsALeaseDeliversAndRelaysStatusesUntilTheRunEnds) {
  ConnId agent = add("Claude", kWp, "agent");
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

TEST_F(TaskCenterRoom, RunsWaitForTheAgentAndGoOneAtATime) {
  submit("t1");
  submit("t2");
  ConnId agent = add("Claude", kWp, "agent");
  TaskEnvelope first = envelope(agent);
  EXPECT_EQ(first.task_id, "t1");
  send(agent, TaskStatus{first.run_id, first.lease, TaskStatusKind::kProgress, "p"});
  EXPECT_TRUE(received<TaskEnvelope>(agent).empty());
  send(agent, TaskStatus{first.run_id, first.lease, TaskStatusKind::kFailed, "no"});
  EXPECT_EQ(envelope(agent).task_id, "t2");
}

TEST_F(TaskCenterRoom, ActionRequestsAreCheckedBeforeTheProviderIsAsked) {
  ConnId agent = add("Claude", kWp, "agent");
  ConnId intruder = add("mallory", kWp);
  submit("t1");
  TaskEnvelope e = envelope(agent);

  auto wrong = request_action(agent, e, std::string(64, '0'));
  EXPECT_EQ(wrong.outcome, TaskActionOutcome::kNotAdmitted);
  EXPECT_EQ(wrong.text, "the lease does not match the task run");
  EXPECT_EQ(request_action(intruder, e, e.lease).text, "the task run is not active");
  auto unpublished = request_action(agent, e, e.lease, "delete");
  EXPECT_EQ(unpublished.outcome, TaskActionOutcome::kNotAdmitted);
  EXPECT_EQ(unpublished.text, "no provider in this room publishes that action");
  EXPECT_TRUE(received<InvocationRequest>(provider_).empty());

  auto admitted = request_action(agent, e, e.lease);
  EXPECT_EQ(admitted.outcome, TaskActionOutcome::kAdmitted);
  EXPECT_EQ(admitted.seq, 9u);
  EXPECT_EQ(admitted.run_id, e.run_id);
  auto invoked = received<InvocationRequest>(provider_);
  ASSERT_EQ(invoked.size(), 1u);
  EXPECT_EQ(invoked[0].invocation_id, "inv-1");
  EXPECT_EQ(invoked[0].requester, "Claude");
  EXPECT_EQ(invoked[0].action_context_json, std::optional<std::string>("{\"ctx\":1}"));

  // The provider's states reach the agent as for any invocation.
  send(provider_, InvocationAnswer{"inv-1", InvocationState(InvocationCompleted{})});
  EXPECT_EQ(received<InvocationAnswer>(agent).size(), 1u);
  send(agent, InvocationStatusQuery{"inv-1"});
  auto status = received<InvocationStatus>(agent);
  ASSERT_EQ(status.size(), 1u);
  EXPECT_TRUE(status[0].state && is_terminal(*status[0].state));
}

TEST_F(TaskCenterRoom, OnlyTheSubmitterCancels) {
  ConnId agent = add("Claude", kWp, "agent");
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
  send(submitter_, TaskCancel{e.run_id + 1});
  auto cancelled = received<TaskStatus>(submitter_);
  ASSERT_EQ(cancelled.size(), 1u);
  EXPECT_EQ(cancelled[0].kind, TaskStatusKind::kCancelled);
  send(agent, TaskStatus{e.run_id, e.lease, TaskStatusKind::kCancelled, "c"});
  EXPECT_TRUE(received<TaskEnvelope>(agent).empty());
}

TEST_F(TaskCenterRoom, AgentsOfOtherRoomsCannotBeAddressed) {
  ConnId agent = add("Claude", kWp, "agent");
  ConnId outsider = add("eve", Route{"so.vorn.word-processor", "other-room", std::nullopt});
  submit("t1", outsider);
  EXPECT_TRUE(received<TaskEnvelope>(agent).empty());
}

TEST_F(TaskCenterRoom, AnAgentThatLeavesFailsItsRun) {
  ConnId agent = add("Claude", kWp, "agent");
  submit("t1");
  submit("t2");
  envelope(agent);
  leave(agent);
  auto relayed = received<TaskStatus>(submitter_);
  ASSERT_EQ(relayed.size(), 1u);
  EXPECT_EQ(relayed[0].kind, TaskStatusKind::kFailed);
  EXPECT_EQ(relayed[0].text, "the agent left the room");
  ConnId back = add("Claude", kWp, "agent");
  EXPECT_EQ(envelope(back).task_id, "t2");
}

TEST_F(TaskCenterRoom, ASubmitterThatLeavesTakesItsRunsAlong) {
  ConnId agent = add("Claude", kWp, "agent");
  ConnId bob = add("bob", kWp);
  submit("t1", bob);
  submit("t2", bob);
  TaskEnvelope e = envelope(agent);
  leave(bob);
  EXPECT_TRUE(cancel_status(agent, e).cancelled);
  send(agent, TaskStatus{e.run_id, e.lease, TaskStatusKind::kCancelled, "c"});
  EXPECT_TRUE(received<TaskEnvelope>(agent).empty());
}

TEST_F(TaskCenterRoom, RawEnvelopesAreDeliveredAsTheyAreAndPerformNothing) {
  ConnId agent = add("Claude", kWp, "agent");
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
  EXPECT_FALSE(same_lease(a, a.substr(0, 63)));
  EXPECT_FALSE(same_lease("", a));
}

}  // namespace
}  // namespace vorn_broker
