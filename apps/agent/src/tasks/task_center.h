// The agent's side of the room's Task Center: reporting a run's status, asking
// whether the run was cancelled, asking the broker to perform one planned action
// and to cancel one that runs.
//
// Every wait takes events through the session's wire like the invocation waits
// (room/await_message.h): document mutations are applied at once, every other event
// is set aside and put back at the front of the queue when the wait ends. A failure
// to send or take events or to apply a mutation is an error.
#pragma once

#include <chrono>
#include <string>
#include <variant>

#include "apps/agent/src/room/session.h"
#include "host/common/error.h"
#include "host/wire/messages.h"

namespace vorn_agent {

// How long the Task Center's answers are waited for.
struct TaskLimits {
  std::chrono::milliseconds event_wait{100};         // main loop, per step
  std::chrono::milliseconds action_answer{10'000};   // a task action request
  std::chrono::milliseconds cancel_status{5'000};    // a cancellation-status query
  std::chrono::milliseconds cancel_confirm{10'000};  // an action's cancellation
};

// Sends `kind` with `text` for the run `envelope` names (its run id and lease).
vorn::Status report_status(RoomLink& link, const vorn_wire::TaskEnvelope& envelope,
                           vorn_wire::TaskStatusKind kind, std::string text = {});

// Whether the Task Center cancelled the run. Silence is the error "the broker did not
// answer task cancellation status"; an answer carrying an error is that error.
vorn::Result<bool> cancellation_requested(RoomLink& link, Replicas& replicas,
                                          const vorn_wire::TaskEnvelope& envelope,
                                          std::chrono::milliseconds limit);

struct NoTaskAnswer {};
// Sends `request` and waits up to `limit` for the answer with its sequence number.
vorn::Result<std::variant<NoTaskAnswer, vorn_wire::TaskActionAnswer>> request_task_action(
    RoomLink& link, Replicas& replicas, vorn_wire::TaskActionRequest request,
    std::chrono::milliseconds limit);

// Asks the broker to cancel a running invocation and waits up to `limit` for its
// confirmation; true when it came.
vorn::Result<bool> cancel_invocation(RoomLink& link, Replicas& replicas,
                                     const std::string& invocation_id,
                                     std::chrono::milliseconds limit);

}  // namespace vorn_agent
