// The room's Task Center: takes tasks that participants submit for an agent of
// their room, leases them to that agent one run at a time, relays the agent's
// status messages back to the submitter, admits the agent's task action requests
// and answers its cancellation-status queries.
//
// A run gets a fresh lease (32 random bytes in hex), a run id (increasing, never 0)
// and version 1. Runs for one agent wait in submission order and the next is
// delivered when the current one reaches a terminal status; an agent that is not
// in the room yet gets its runs when it joins. Runs go only to a participant of the
// submitter's room that said hello as an agent. What the runs hold is bounded per
// task and in all (tools/broker/limits.h); a submission past a bound is answered
// with a failed status of run id 0. A run's lease is good only for the
// agent it was delivered to and only until the run ends; leases are compared in
// constant time. Only the submitter may cancel a run. No I/O: it talks through the
// TaskRoom the router hands it. Single-threaded.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

#include "host/wire/messages.h"
#include "tools/broker/limits.h"

namespace vorn_broker {

using ConnId = uint64_t;

// What the Task Center needs of the room's router, for one message.
class TaskRoom {
 public:
  virtual ~TaskRoom() = default;
  virtual void send(ConnId to, const vorn_wire::Message& message) = 0;
  virtual bool connected(ConnId conn) const = 0;
  // The connection of the agent `participant_id` joined in `room_id`, if any.
  virtual std::optional<ConnId> member(const std::string& room_id,
                                       const std::string& participant_id) const = 0;
  // Sends `request` to the provider that publishes its resource and action in
  // `room_id`, as an invocation of `requester`; the refusal's reason otherwise (no
  // such action, an invocation id in use, a request over the frame limit).
  virtual std::optional<std::string> invoke_published(ConnId requester, const std::string& room_id,
                                                      vorn_wire::InvocationRequest request) = 0;
};

// The participant a task message came from.
struct TaskSender {
  ConnId conn;
  std::string participant_id;
  std::string room_id;
};

// 32 random bytes as 64 lower-case hex digits.
std::string random_lease();
// Equal texts, in time that depends only on their lengths (CRYPTO_memcmp).
bool same_lease(const std::string& a, const std::string& b);

class TaskCenter {
 public:
  explicit TaskCenter(std::function<std::string()> mint_lease = random_lease)
      : mint_lease_(std::move(mint_lease)) {}

  void submit(const TaskSender& from, vorn_wire::TaskSubmission m, TaskRoom& room);
  void status(const TaskSender& from, vorn_wire::TaskStatus m, TaskRoom& room);
  void action_request(const TaskSender& from, const vorn_wire::TaskActionRequest& m,
                      TaskRoom& room);
  void cancellation_query(const TaskSender& from, const vorn_wire::CancellationStatusQuery& m,
                          TaskRoom& room);
  void cancel(const TaskSender& from, const vorn_wire::TaskCancel& m, TaskRoom& room);
  // A participant joined a room: its queued runs, if it is an agent with any, start.
  void joined(const TaskSender& who, TaskRoom& room);
  // A participant left: the run it was performing fails; the runs it submitted are
  // dropped while they wait and cancelled once delivered.
  void left(ConnId conn, TaskRoom& room);

  size_t active_runs() const { return runs_.size(); }
  // What the held runs count against limits::kMaxHeldTaskBytes.
  size_t held_bytes() const { return held_bytes_; }

 private:
  struct Run {
    vorn_wire::TaskEnvelope envelope;
    ConnId submitter;
    std::string room_id;
    std::string agent_id;
    std::optional<ConnId> agent;  // set once delivered
    bool cancelled = false;
    bool raw = false;  // delivered as submitted; it may perform no action
    size_t bytes = 0;  // counted in held_bytes_
  };
  using AgentKey = std::pair<std::string, std::string>;  // room id, agent id

  // The run delivered to `agent` when it is the one numbered `run_id` (the
  // envelope's number, which a raw envelope chooses itself).
  Run* current_run(const TaskSender& agent, uint64_t run_id);
  // The same, when `lease` is its lease too.
  Run* delivered_run(const TaskSender& agent, uint64_t run_id, const std::string& lease);
  void deliver_next(const AgentKey& key, TaskRoom& room);
  void finish(uint64_t run_id, TaskRoom& room);
  // Forgets a run, waiting or delivered.
  void erase(std::unordered_map<uint64_t, Run>::iterator run);
  void tell_submitter(const Run& run, vorn_wire::TaskStatus status, TaskRoom& room);

  std::function<std::string()> mint_lease_;
  std::unordered_map<uint64_t, Run> runs_;           // by the Task Center's own run number
  std::map<AgentKey, std::deque<uint64_t>> queues_;  // undelivered runs
  std::map<AgentKey, uint64_t> current_;             // the delivered run per agent
  uint64_t next_run_id_ = 1;
  size_t held_bytes_ = 0;
};

}  // namespace vorn_broker
