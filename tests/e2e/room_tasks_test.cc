// Task runs where a script cannot place its messages precisely enough: this test is
// the submitter, speaking to a real vorn-broker's Task Center for a real vorn-agent
// --task-runs, which performs through a real vorn-room provide (brokered_actions.json).
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <optional>
#include <thread>

#include "host/actions/context.h"
#include "host/ui/collaboration.h"
#include "host/wire/connection.h"
#include "tests/e2e/process.h"

namespace {

using namespace vorn_wire;
using namespace std::chrono_literals;
using vorn_e2e::Broker;
using vorn_e2e::Child;
using vorn_ui::collaboration::CollaborationManager;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kRoom = "6f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0";

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  // Moves on by one character only, so overlapping matches count: "aa" is found twice in "aaa".
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A participant of the room that submits tasks and hears their statuses.
class Submitter {
 public:
  Submitter(const std::string& socket, const std::string& name, const std::string& room = kRoom)
      : route_{"so.vorn.tasks", room, std::nullopt} {
    auto fd = connect_unix(socket);
    EXPECT_TRUE(fd.ok());
    auto mgr =
        CollaborationManager::for_route_from(std::move(*fd), route_, name, "app", std::nullopt);
    // join_route runs only if the manager was made, and both must succeed before mgr_ takes it
    // over.
    EXPECT_TRUE(mgr.ok() && mgr->join_route(route_).ok());
    mgr_.emplace(std::move(*mgr));
  }

  void send(Message m) { ASSERT_TRUE(mgr_->send(std::move(m)).ok()); }
  void submit(const std::string& title, const std::string& agent = "Claude") {
    // Numbered per submitter, so Alice and Bob both send a "task-1"; the run ids used by
    // TaskCancel are the broker's own and count across submitters.
    const std::string task_id = "task-" + std::to_string(++submitted_);
    vorn_actions::context::ActionContext context;
    context.app = {"so.vorn.tasks", "Task Center"};
    context.resource = {task_id, "task", title};
    context.action_label = "Task";
    context.group = vorn_actions::context::ContextGroup{task_id, title, "task"};
    context.purpose = title;
    send(TaskSubmission{agent, task_id, title, context.to_json().dump(), false, std::nullopt});
  }

  // What has arrived and was not taken yet, without waiting.
  std::vector<Message> poll() {
    auto events = mgr_->poll();
    EXPECT_TRUE(events.ok());
    // Goes through inbox_ so that messages left over from an earlier await() come out first, in
    // order of arrival.
    if (events.ok()) {
      for (const auto& e : *events) inbox_.push_back(e.message());
    }
    std::vector<Message> out(std::make_move_iterator(inbox_.begin()),
                             std::make_move_iterator(inbox_.end()));
    inbox_.clear();
    return out;
  }
  // The first message of kind T within 10 s; what came before it is dropped, what
  // came after it is kept.
  template <typename T>
  std::optional<T> await() {
    const auto deadline = Clock::now() + 10s;
    while (Clock::now() < deadline) {
      auto events = mgr_->poll();
      EXPECT_TRUE(events.ok());
      if (events.ok()) {
        for (const auto& e : *events) inbox_.push_back(e.message());
      }
      // Stops at the first match and leaves the rest in inbox_, so a second await() goes on right
      // behind it.
      while (!inbox_.empty()) {
        Message m = std::move(inbox_.front());
        inbox_.pop_front();
        if (auto* v = std::get_if<T>(&m)) return *v;
      }
      pollfd p{mgr_->fd(), POLLIN, 0};
      ::poll(&p, 1, 20);
    }
    return std::nullopt;
  }
  // "status: text" of every status up to the first terminal one (10 s at most).
  std::vector<std::string> statuses() {
    // Indexed by the numeric value of TaskStatusKind, so the order here has to follow that enum.
    static const char* names[] = {"accepted", "progress", "completed", "failed", "cancelled"};
    std::vector<std::string> out;
    // When no further status comes, the list ends without a terminal entry, and the comparison
    // with the expected list fails.
    while (auto s = await<TaskStatus>()) {
      out.push_back(names[static_cast<int>(s->kind)] + (s->text.empty() ? "" : ": " + s->text));
      if (s->kind != TaskStatusKind::kAccepted && s->kind != TaskStatusKind::kProgress) break;
    }
    return out;
  }
  // Everything sent so far has been handled by the broker once this returns.
  void barrier() {
    // The await() below drops whatever arrived before the answer, statuses included. The tests
    // therefore call this while the agent is stopped and has no status to report, or on a peer
    // whose statuses they do not check.
    send(CatalogueRequest{++seq_, std::nullopt});
    ASSERT_TRUE(await<CatalogueAnswer>().has_value());
  }

 private:
  Route route_;
  std::optional<CollaborationManager> mgr_;
  std::deque<Message> inbox_;
  size_t submitted_ = 0;
  uint64_t seq_ = 0;
};

class RoomTasks : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = vorn_e2e::private_temp_dir("vorn-room-tasks");
    socket_ = (dir_ / "broker.sock").string();
    broker_.emplace(socket_, dir_ / "broker.log");
    ASSERT_TRUE(broker_->wait_for("serving the room")) << broker_->out();
    provider_.emplace(
        std::vector<std::string>{VORN_ROOM_BIN, "--endpoint", socket_, "--workspace", kRoom,
                                 "--name", "Kitchen", "provide", "--actions", VORN_E2E_ACTIONS},
        dir_ / "provider.log");
    ASSERT_TRUE(provider_->wait_for("published the actions")) << provider_->out();
    agent_.emplace(std::vector<std::string>{VORN_AGENT_BIN, "--workspace", kRoom, "--endpoint",
                                            socket_, "--task-runs", "--no-model"},
                   dir_ / "agent.log", fs::path(),
                   std::vector<std::string>{"VORN_LOG=info", "VORN_AGENT_FOLLOW_MS=1500",
                                            "VORN_PROVIDERS=" + (dir_ / "none.json").string()});
    ASSERT_TRUE(agent_->wait_for("waiting for broker-addressed task runs")) << agent_->out();
  }
  void TearDown() override {
    agent_.reset();
    provider_.reset();
    broker_.reset();
    fs::remove_all(dir_);
  }
  // Invocations the provider has seen of `action`.
  size_t invocations(const std::string& action) {
    return count(provider_->out(), "\"action_key\":\"" + action + "\"");
  }

  fs::path dir_;
  std::string socket_;
  std::optional<Broker> broker_;
  std::optional<Child> provider_, agent_;
};

// The exact statuses of one successful brew, used wherever a test has to show that the agent still
// works normally.
const std::vector<std::string> kBrewed = {
    "accepted", "progress: Reviewing the permission-filtered action catalogue",
    "progress: Running 1/1 · Brew coffee", "completed: Completed 1 broker-approved action(s)"};

TEST_F(RoomTasks, ARunCancelledBeforePlanningRequestsNoAction) {
  Submitter alice(socket_, "Alice");
  alice.submit("Brew the coffee");
  ASSERT_EQ(alice.statuses(), kBrewed);
  // The baseline: the cancelled run below must leave this count at 1.
  ASSERT_EQ(invocations("brew"), 1u);

  // The agent cannot read the envelope before the cancellation has reached the
  // broker; the run ids of this broker go up by one.
  agent_->signal(SIGSTOP);
  alice.submit("Brew the coffee");
  // Makes sure that the broker has created the run before a cancellation names it.
  alice.barrier();
  // Run 1 was the brew above, so this submission is run 2.
  alice.send(TaskCancel{2});
  alice.barrier();
  agent_->signal(SIGCONT);
  // The agent still accepts the run and starts its review; only then does it learn of the
  // cancellation, before any action is requested.
  EXPECT_EQ(alice.statuses(),
            (std::vector<std::string>{
                "accepted", "progress: Reviewing the permission-filtered action catalogue",
                "cancelled: Cancelled before planning"}));
  EXPECT_EQ(invocations("brew"), 1u);

  // A cancelled run must not block the agent, so a third one goes through as usual.
  alice.submit("Brew the coffee");
  EXPECT_EQ(alice.statuses(), kBrewed);
  EXPECT_EQ(invocations("brew"), 2u);
}

TEST_F(RoomTasks, TasksOfBytesThatAreNoTextAreRefusedAndSurvived) {
  Submitter alice(socket_, "Alice");
  // 0xff and 0xfe never occur in UTF-8, and 0xc3 opens a two-byte sequence that the blank after it
  // breaks off.
  const std::string title = "Brew \xff\xfe the \xc3 coffee";
  // Joined by hand, so the raw bytes reach the broker inside the JSON text just as they are.
  const std::string context = "{\"group\":{\"id\":\"t\",\"label\":\"" + title + "\"}}";
  alice.send(TaskSubmission{"Claude", "t\x80", title, context, false, std::nullopt});
  // The failure is the only status: the task is turned down without ever being accepted.
  EXPECT_EQ(alice.statuses(),
            std::vector<std::string>{"failed: The task has an invalid action context"});
  alice.submit("Brew the coffee");
  EXPECT_EQ(alice.statuses(), kBrewed);
  EXPECT_TRUE(broker_->alive());
}

TEST_F(RoomTasks, OneRunAtATimeTheNextWaitsInTheQueue) {
  Submitter alice(socket_, "Alice"), bob(socket_, "Bob");
  alice.submit("Boil the kettle");  // hangs until the follow limit
  // Waits for the first status, so Alice's run has begun before Bob submits his.
  ASSERT_TRUE(alice.await<TaskStatus>().has_value());
  bob.submit("Brew the coffee");
  std::vector<std::string> order;
  const auto deadline = Clock::now() + 15s;
  // Alice is polled before Bob in each round. If her failure and his acceptance arrive in the same
  // round, they are still recorded in the order in which they happened.
  while (order.size() < 2 && Clock::now() < deadline) {
    for (auto& m : alice.poll()) {
      auto* s = std::get_if<TaskStatus>(&m);
      if (s && s->kind == TaskStatusKind::kFailed) order.push_back("alice " + s->text);
    }
    for (auto& m : bob.poll()) {
      auto* s = std::get_if<TaskStatus>(&m);
      if (s && s->kind == TaskStatusKind::kAccepted) order.push_back("bob accepted");
    }
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(order, (std::vector<std::string>{
                       "alice Task action did not reach a terminal state before its deadline",
                       "bob accepted"}));
  // The loop may already have taken some of Bob's statuses, so only the last one is compared.
  EXPECT_EQ(bob.statuses().back(), "completed: Completed 1 broker-approved action(s)");
}

TEST_F(RoomTasks, PeersCannotReachRunsThatAreNotTheirs) {
  Submitter alice(socket_, "Alice"), mallory(socket_, "Mallory");
  Submitter outsider(socket_, "Eve", "0a0b0c0d-0000-4000-8000-00000000000e");
  agent_->signal(SIGSTOP);  // run 1 stays delivered and unanswered meanwhile
  alice.submit("Brew the coffee");
  alice.barrier();

  // Another room's participant addresses the agent; the run waits there for an agent
  // of that room and this agent never sees it.
  outsider.submit("Grind the beans");
  // A peer that is not the run's agent: forged statuses, action requests, queries;
  // a forged envelope; a cancellation of a run it did not submit.
  const std::string lease(64, 'a');
  mallory.send(TaskStatus{1, lease, TaskStatusKind::kCompleted, "forged"});
  mallory.send(TaskActionRequest{1, lease, "inv-m", 1, "kitchen.grinder:1", "grind", "{}"});
  auto refused = mallory.await<TaskActionAnswer>();
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->outcome, TaskActionOutcome::kNotAdmitted);
  EXPECT_EQ(refused->text, "the task run is not active");
  mallory.send(CancellationStatusQuery{1, lease});
  auto status = mallory.await<CancellationStatus>();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->error, std::optional<std::string>("the task run is not active"));
  mallory.send(TaskEnvelope{"x", "Grind the beans", lease, "{}", 99, 1, false});
  mallory.send(TaskCancel{1});
  mallory.barrier();
  agent_->signal(SIGCONT);

  EXPECT_EQ(alice.statuses(), kBrewed);
  EXPECT_EQ(invocations("grind"), 0u);
  alice.submit("Brew the coffee");
  EXPECT_EQ(alice.statuses(), kBrewed);
  EXPECT_TRUE(broker_->alive());
  EXPECT_TRUE(agent_->alive());
  EXPECT_EQ(agent_->out().find("refused malformed task run"), std::string::npos);
}

}  // namespace
