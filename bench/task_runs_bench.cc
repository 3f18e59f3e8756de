// Task runs as a submitter meets them: real vorn-broker, vorn-agent --task-runs and
// vorn-room provide processes, with this program as the participant that submits.
//
//   latency  from sending a task ("Brew the coffee") to receiving its completed status,
//            for a one-action task that the keyword rules plan and a provider that
//            completes at once (target: median under 20 ms);
//   queue    the broker's resident memory with 1,000 tasks queued for one agent (held
//            stopped meanwhile), then after the agent has worked through them, round
//            after round: once the router's bounded invocation cache is full, a round
//            must leave the broker no bigger than the one before.
//
// Usage: task_runs_bench [--quick] [--only=latency|queue]. The binaries are those of
// the same build.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/process_util.h"
#include "host/actions/context.h"
#include "host/ui/collaboration.h"
#include "host/wire/connection.h"

namespace {

using bench::Clock;
using bench::die;
using bench::ms_since;
using bench::percentile;
using bench::slurp;
using bench::spawn;
using bench::status_kb;
using bench::stop;
using bench::wait_for_text;
using vorn_ui::collaboration::CollaborationManager;
using vorn_wire::TaskStatus;
using vorn_wire::TaskStatusKind;

constexpr char kRoom[] = "5d2f7a90-3c1e-4b8a-9f6d-0e1a2b3c4d5e";
constexpr char kTitle[] = "Brew the coffee";

// One action, completed as soon as it is invoked.
constexpr char kProviderScript[] = R"({"provider_key": "7", "actions": [{"record": {
  "resource_id": "kitchen.machine:1", "action_key": "brew",
  "resource_kind": "kitchen.machine", "resource_label": "Coffee machine",
  "action_label": "Brew coffee", "description": null, "availability": "Available",
  "confirmation": "None", "permission": "Write", "risk": "Low", "retry": "AtMostOnce",
  "reversible": false, "execution": "Immediate", "result": "None", "parameters": [],
  "input": null}, "outcome": "complete"}]})";

// A broker and a provider in a private folder; agents are added by name.
class Room {
 public:
  Room() {
    char pattern[] = "/tmp/vorn-task-bench-XXXXXX";
    if (!::mkdtemp(pattern)) die("mkdtemp");
    dir_ = pattern;
    socket_ = dir_ + "/broker.sock";
    broker_ = spawn({VORN_BROKER_BIN, "--socket", socket_}, dir_ + "/broker.log");
    wait_for_text(dir_ + "/broker.log", "serving the room", "vorn-broker");
    std::ofstream(dir_ + "/actions.json") << kProviderScript;
    children_.push_back(spawn({VORN_ROOM_BIN, "--endpoint", socket_, "--workspace", kRoom, "--name",
                               "Kitchen", "provide", "--actions", dir_ + "/actions.json"},
                              dir_ + "/provider.log"));
    wait_for_text(dir_ + "/provider.log", "published the actions", "vorn-room provide");
  }
  ~Room() {
    for (pid_t pid : children_) stop(pid);
    stop(broker_);
    std::filesystem::remove_all(dir_);
  }

  pid_t start_agent(const std::string& name) {
    const std::string log = dir_ + "/agent-" + name + ".log";
    children_.push_back(spawn({VORN_AGENT_BIN, "--workspace", kRoom, "--endpoint", socket_,
                               "--name", name, "--task-runs", "--no-model"},
                              log, {"VORN_LOG=info", "VORN_PROVIDERS=" + dir_ + "/none.json"}));
    wait_for_text(log, "waiting for broker-addressed task runs", "vorn-agent");
    return children_.back();
  }

  const std::string& socket() const { return socket_; }
  pid_t broker() const { return broker_; }

 private:
  std::string dir_, socket_;
  pid_t broker_ = -1;
  std::vector<pid_t> children_;
};

// The participant that submits tasks and hears their statuses.
class Submitter {
 public:
  explicit Submitter(const Room& room) {
    const vorn_wire::Route route{"so.vorn.tasks", kRoom, std::nullopt};
    auto fd = vorn_wire::connect_unix(room.socket());
    if (!fd.ok()) die("connect: " + fd.error().chain());
    auto mgr =
        CollaborationManager::for_route_from(std::move(*fd), route, "Bench", "app", std::nullopt);
    if (!mgr.ok() || !mgr->join_route(route).ok()) die("join the room");
    mgr_.emplace(std::move(*mgr));
  }

  void submit(const std::string& agent, size_t n) {
    const std::string task_id = "bench-" + std::to_string(n);
    vorn_actions::context::ActionContext context;
    context.app = {"so.vorn.tasks", "Task Center"};
    context.resource = {task_id, "task", kTitle};
    context.action_label = "Task";
    context.group = vorn_actions::context::ContextGroup{task_id, kTitle, "task"};
    context.purpose = kTitle;
    if (!mgr_->send(vorn_wire::TaskSubmission{agent, task_id, kTitle, context.to_json().dump(),
                                              false, std::nullopt})
             .ok()) {
      die("submit");
    }
  }

  // Waits up to 30 s for `count` terminal statuses; every one must be completed.
  void await_completed(size_t count) {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    size_t seen = 0;
    while (seen < count) {
      auto events = mgr_->poll();
      if (!events.ok()) die("poll: " + events.error().chain());
      for (const auto& event : *events) {
        const auto* status = event.get<TaskStatus>();
        if (status == nullptr) continue;
        if (status->kind == TaskStatusKind::kFailed || status->kind == TaskStatusKind::kCancelled) {
          die("a task did not complete: " + status->text);
        }
        if (status->kind == TaskStatusKind::kCompleted) ++seen;
      }
      if (seen >= count) break;
      if (Clock::now() > deadline) die("the tasks did not complete in time");
      pollfd p{mgr_->fd(), POLLIN, 0};
      ::poll(&p, 1, 100);
    }
  }

 private:
  std::optional<CollaborationManager> mgr_;
};

void latency(bool quick) {
  Room room;
  (void)room.start_agent("Claude");
  Submitter submitter(room);
  const size_t warmup = 5, runs = quick ? 30 : 200;
  std::vector<double> ms;
  for (size_t i = 0; i < warmup + runs; ++i) {
    const auto start = Clock::now();
    submitter.submit("Claude", i);
    submitter.await_completed(1);
    if (i >= warmup) ms.push_back(ms_since(start));
  }
  const double median = percentile(ms, 0.5);
  std::printf(
      "latency: task to completed status, %zu one-action tasks: median %.2f ms, p90 %.2f ms, "
      "max %.2f ms (target: median < 20 ms) %s\n",
      runs, median, percentile(ms, 0.9), percentile(ms, 1.0), median < 20 ? "PASS" : "FAIL");
}

// The router remembers up to 10,000 finished invocations for status queries (a
// bounded cache of its own), so the rounds go on past that: from then on, draining
// must leave the broker where the previous drain left it.
void queue(bool quick) {
  constexpr size_t kQueued = 1000;
  const int rounds = quick ? 2 : 14;
  Room room;
  Submitter submitter(room);
  const pid_t agent = room.start_agent("Drain");
  const long baseline = status_kb(room.broker(), "VmRSS");
  std::vector<long> queued, drained;
  for (int round = 0; round < rounds; ++round) {
    // A stopped agent takes nothing: the first run is delivered, the rest wait.
    ::kill(agent, SIGSTOP);
    const auto start = Clock::now();
    for (size_t i = 0; i < kQueued; ++i) submitter.submit("Drain", i);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    queued.push_back(status_kb(room.broker(), "VmRSS"));
    const double queue_ms = ms_since(start);
    const auto drain_start = Clock::now();
    ::kill(agent, SIGCONT);
    submitter.await_completed(kQueued);
    const double drain_s = ms_since(drain_start) / 1000;
    drained.push_back(status_kb(room.broker(), "VmRSS"));
    std::printf(
        "queue round %2d: %zu tasks queued in %.0f ms, worked through in %.2f s (%.0f tasks/s); "
        "broker RSS %ld kB queued, %ld kB drained\n",
        round + 1, kQueued, queue_ms, drain_s, static_cast<double>(kQueued) / drain_s,
        queued.back(), drained.back());
  }
  const long held = queued.front() - baseline;
  std::printf(
      "queue: broker RSS %ld kB before, +%ld kB with %zu queued (%.2f kB a task), "
      "peak %ld kB\n",
      baseline, held, kQueued, static_cast<double>(held) / kQueued,
      status_kb(room.broker(), "VmHWM"));
  if (quick) return;
  // Rounds 12 to 14 run with the invocation cache full.
  const long growth = drained[rounds - 1] - drained[rounds - 4];
  std::printf(
      "queue: the last three rounds (invocation cache full) grew the drained broker by %ld kB "
      "(target: no growth beyond the queue, under 256 kB) %s\n",
      growth, growth < 256 ? "PASS" : "FAIL");
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = false;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--quick") {
      quick = true;
    } else if (arg.rfind("--only=", 0) == 0) {
      only = arg.substr(7);
    } else {
      die("usage: task_runs_bench [--quick] [--only=latency|queue]");
    }
  }
  ::signal(SIGPIPE, SIG_IGN);
  if (only.empty() || only == "latency") latency(quick);
  if (only.empty() || only == "queue") queue(quick);
  return 0;
}
