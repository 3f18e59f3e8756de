/*
 * Queues tasks per agent and room, hands each agent one run at a time, and passes the agent's
 * reports back to the submitter. A submitted run lives in `runs_` and its id waits in `queues_`
 * until `deliver_next` moves the id to `current_` and sends the envelope. Messages from an agent
 * are matched against `current_`, its connection and its lease before they have effect. A terminal
 * status or the agent's departure goes through `finish`, which releases the run and delivers the
 * next one. A run named in `current_` must stay in `runs_`, and `held_bytes_` must change with
 * every insertion and removal.
 */
#include "tools/broker/task_center.h"

#include <openssl/crypto.h>
#include <sys/random.h>

#include <array>

#include "host/common/log.h"
#include "tools/broker/limits.h"

namespace vorn_broker {
namespace {

using namespace vorn_wire;

constexpr const char* kTarget = "vorn_broker";
constexpr char kNotActive[] = "the task run is not active";

// A status of one of these kinds ends the run and frees the agent for its next one; other kinds
// leave the run current.
bool terminal(TaskStatusKind kind) {
  return kind == TaskStatusKind::kCompleted || kind == TaskStatusKind::kFailed ||
         kind == TaskStatusKind::kCancelled;
}

}  // namespace

std::string random_lease() {
  std::array<unsigned char, 32> bytes{};
  size_t filled = 0;
  while (filled < bytes.size()) {
    // getrandom may return fewer bytes than asked or be interrupted, so the loop goes on from
    // `filled` until all 32 are there.
    const ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n > 0) filled += static_cast<size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string lease;
  lease.reserve(64);
  for (unsigned char b : bytes) {
    // High half first: byte 0xA7 gives 'a' (10) and then '7', so 32 bytes become 64 characters.
    lease.push_back(kHex[b >> 4]);
    lease.push_back(kHex[b & 15]);
  }
  return lease;
}

// CRYPTO_memcmp takes the same time wherever the bytes differ, so timing does not tell how much of
// a guess was right. It needs equal lengths, hence the size check first.
bool same_lease(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

void TaskCenter::submit(const TaskSender& from, TaskSubmission m, TaskRoom& room) {
  auto refuse = [&](std::string why) {
    // Run id 0 because a refusal comes before the task is given an id.
    room.send(from.conn, TaskStatus{0, "", TaskStatusKind::kFailed, std::move(why)});
  };
  if (m.agent.empty()) return refuse("the task names no agent");
  const bool raw = m.raw_envelope.has_value();
  // A raw envelope brings its own lease, which counts towards its size; otherwise the lease is
  // minted further down and is not counted.
  const size_t bytes = raw ? m.raw_envelope->task_id.size() + m.raw_envelope->title.size() +
                                 m.raw_envelope->lease.size() +
                                 m.raw_envelope->action_context_json.size()
                           : m.task_id.size() + m.title.size() + m.action_context_json.size();
  if (bytes > limits::kMaxTaskBytes) {
    return refuse("the task is larger than " + std::to_string(limits::kMaxTaskBytes) + " bytes");
  }
  // The fixed overhead makes even a task with empty strings use up part of the total. The sum is
  // stored in the run so that `erase` gives back exactly what was added.
  const size_t held = bytes + limits::kRunOverheadBytes;
  if (held_bytes_ + held > limits::kMaxHeldTaskBytes) return refuse("the Task Center is full");
  const AgentKey key{from.room_id, m.agent};
  auto& queue = queues_[key];
  if (queue.size() >= limits::kMaxQueuedRuns) return refuse("the agent's task queue is full");
  const uint64_t run_id = next_run_id_++;
  // A raw envelope is forwarded as it came, including its own run id, which may differ from the
  // `run_id` that keys `runs_`.
  TaskEnvelope envelope = raw ? std::move(*m.raw_envelope)
                              : TaskEnvelope{std::move(m.task_id),
                                             std::move(m.title),
                                             mint_lease_(),
                                             std::move(m.action_context_json),
                                             run_id,
                                             1,
                                             m.model_permitted};
  runs_.emplace(run_id,
                Run{std::move(envelope), from.conn, from.room_id, m.agent, {}, false, raw, held});
  held_bytes_ += held;
  queue.push_back(run_id);
  vorn::log::info(kTarget, "task submitted",
                  {{"participant", from.participant_id},
                   {"agent", m.agent},
                   {"run_id", std::to_string(run_id)}});
  // The run waits for its agent; the submitter hears so now rather than nothing for long.
  if (!room.member(key.first, key.second)) {
    room.send(from.conn, TaskStatus{run_id, "", TaskStatusKind::kProgress,
                                    "Waiting for " + key.second + " to join the room"});
  }
  // This may erase the agent's entry in `queues_`, so `queue` must not be used afterwards.
  deliver_next(key, room);
}

// Sends the agent its oldest waiting run, unless it already has one or is not in the room. Called
// after a submission, a join and a finished run, the moments when a delivery can become possible.
void TaskCenter::deliver_next(const AgentKey& key, TaskRoom& room) {
  if (current_.contains(key)) return;
  auto queue = queues_.find(key);
  if (queue == queues_.end()) return;
  while (!queue->second.empty()) {
    auto run = runs_.find(queue->second.front());
    // `cancel` and `left` remove a waiting run from `runs_` only; its id stays in the queue and is
    // skipped here.
    if (run == runs_.end()) {  // cancelled while it waited
      queue->second.pop_front();
      continue;
    }
    auto agent = room.member(key.first, key.second);
    if (!agent) return;  // delivered when the agent joins
    run->second.agent = *agent;
    current_[key] = run->first;
    queue->second.pop_front();
    room.send(*agent, run->second.envelope);
    break;
  }
  if (queue->second.empty()) queues_.erase(queue);
}

// Finds the run the agent is working on, or null. The connection is compared too, so a participant
// that returns under the same id on a new connection cannot act on a run given to the old one.
TaskCenter::Run* TaskCenter::current_run(const TaskSender& agent, uint64_t run_id) {
  auto current = current_.find({agent.room_id, agent.participant_id});
  if (current == current_.end()) return nullptr;
  Run& run = runs_.at(current->second);
  if (run.agent != agent.conn || run.envelope.run_id != run_id) return nullptr;
  return &run;
}

TaskCenter::Run* TaskCenter::delivered_run(const TaskSender& agent, uint64_t run_id,
                                           const std::string& lease) {
  Run* run = current_run(agent, run_id);
  if (run == nullptr || !same_lease(run->envelope.lease, lease)) return nullptr;
  return run;
}

void TaskCenter::tell_submitter(const Run& run, TaskStatus status, TaskRoom& room) {
  status.lease.clear();  // the lease is the agent's, not the submitter's
  if (room.connected(run.submitter)) room.send(run.submitter, status);
}

void TaskCenter::status(const TaskSender& from, TaskStatus m, TaskRoom& room) {
  Run* run = delivered_run(from, m.run_id, m.lease);
  if (run == nullptr) {
    vorn::log::debug(kTarget, "ignored a task status",
                     {{"participant", from.participant_id}, {"run_id", std::to_string(m.run_id)}});
    return;
  }
  const bool ends = terminal(m.kind);
  // Taken from `current_` rather than from the message, whose id is the envelope's and for a raw
  // run may not be the key in `runs_`.
  const uint64_t key = current_.at({from.room_id, from.participant_id});
  tell_submitter(*run, std::move(m), room);
  if (ends) finish(key, room);
}

void TaskCenter::erase(std::unordered_map<uint64_t, Run>::iterator run) {
  held_bytes_ -= run->second.bytes;
  runs_.erase(run);
}

void TaskCenter::finish(uint64_t run_id, TaskRoom& room) {
  auto it = runs_.find(run_id);
  if (it == runs_.end()) return;
  // Copied because `erase` destroys the run these strings belong to, and the key is still needed
  // to free the agent and deliver its next run.
  const AgentKey key{it->second.room_id, it->second.agent_id};
  erase(it);
  if (auto current = current_.find(key); current != current_.end() && current->second == run_id) {
    current_.erase(current);
  }
  deliver_next(key, room);
}

void TaskCenter::action_request(const TaskSender& from, const TaskActionRequest& m,
                                TaskRoom& room) {
  auto answer = [&](TaskActionOutcome outcome, std::string text = {}) {
    room.send(from.conn,
              TaskActionAnswer{m.seq, m.run_id, m.invocation_id, outcome, std::move(text)});
  };
  // Uses `current_run` instead of `delivered_run` so that a wrong lease gets its own answer,
  // distinct from an inactive run.
  const Run* found = current_run(from, m.run_id);
  if (found == nullptr) return answer(TaskActionOutcome::kNotAdmitted, kNotActive);
  const Run& run = *found;
  if (!same_lease(run.envelope.lease, m.lease)) {
    return answer(TaskActionOutcome::kNotAdmitted, "the lease does not match the task run");
  }
  if (run.raw) {
    return answer(TaskActionOutcome::kNotAdmitted, "the task run holds no Task Center lease");
  }
  if (run.cancelled) return answer(TaskActionOutcome::kCancelled);
  if (m.invocation_id.empty()) {
    return answer(TaskActionOutcome::kNotAdmitted, "the task action has no invocation id");
  }
  if (m.invocation_id.size() > limits::kMaxInvocationIdBytes) {
    return answer(TaskActionOutcome::kNotAdmitted,
                  "the invocation id is longer than " +
                      std::to_string(limits::kMaxInvocationIdBytes) + " bytes");
  }
  // The action context comes from the run's stored envelope, not from the agent's message, so an
  // agent cannot substitute another.
  InvocationRequest request{m.invocation_id,  "",
                            m.resource_id,    m.action_key,
                            m.arguments_json, run.envelope.action_context_json,
                            Confirmation{},   ""};
  if (auto refusal = room.invoke_published(from.conn, run.room_id, std::move(request))) {
    return answer(TaskActionOutcome::kNotAdmitted, *refusal);
  }
  answer(TaskActionOutcome::kAdmitted);
}

void TaskCenter::cancellation_query(const TaskSender& from, const CancellationStatusQuery& m,
                                    TaskRoom& room) {
  const Run* run = delivered_run(from, m.run_id, m.lease);
  if (run == nullptr) {
    room.send(from.conn, CancellationStatus{m.run_id, false, std::string(kNotActive)});
    return;
  }
  room.send(from.conn, CancellationStatus{m.run_id, run->cancelled, std::nullopt});
}

// Only the submitting connection can cancel. A waiting run is removed at once; a delivered one is
// merely marked and stays current until its agent reports a terminal status or leaves.
void TaskCenter::cancel(const TaskSender& from, const TaskCancel& m, TaskRoom& room) {
  auto it = runs_.find(m.run_id);
  if (it == runs_.end() || it->second.submitter != from.conn) {
    vorn::log::debug(kTarget, "ignored a task cancellation",
                     {{"participant", from.participant_id}, {"run_id", std::to_string(m.run_id)}});
    return;
  }
  Run& run = it->second;
  if (run.agent) {
    run.cancelled = true;  // the agent learns it from its next cancellation check
    return;
  }
  tell_submitter(run,
                 TaskStatus{m.run_id, "", TaskStatusKind::kCancelled, "Cancelled from Task Center"},
                 room);
  erase(it);
}

void TaskCenter::joined(const TaskSender& who, TaskRoom& room) {
  deliver_next({who.room_id, who.participant_id}, room);
}

// Settles the runs of a closed connection. `room.member` must no longer return it by now, or
// `finish` would deliver the next waiting run to the connection that left.
void TaskCenter::left(ConnId conn, TaskRoom& room) {
  std::vector<uint64_t> orphaned;
  for (auto it = runs_.begin(); it != runs_.end();) {
    Run& run = it->second;
    if (run.agent == conn) {
      // Only collected here, since `finish` erases from `runs_` and would invalidate the iterator
      // of this loop.
      orphaned.push_back(it->first);
    } else if (run.submitter == conn && !run.agent) {
      erase(it++);  // nobody is left to hear how it went
      continue;
    } else if (run.submitter == conn) {
      // The agent already has this run, so it is marked cancelled and keeps the agent occupied
      // until it ends.
      run.cancelled = true;
    }
    ++it;
  }
  for (uint64_t run_id : orphaned) {
    const Run& run = runs_.at(run_id);
    tell_submitter(
        run,
        TaskStatus{run.envelope.run_id, "", TaskStatusKind::kFailed, "the agent left the room"},
        room);
    finish(run_id, room);
  }
}

}  // namespace vorn_broker
