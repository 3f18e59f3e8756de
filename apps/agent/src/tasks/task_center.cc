/*
 * Carries out the exchanges with the broker about a task run. report_status() only sends; the
 * other functions send one message and let await_message() pick the matching answer by its ids,
 * within the caller's limit. A wait that ends without an answer becomes an error, a NoTaskAnswer
 * or false, depending on the function, while a failed send or wait returns early as an error.
 */
#include "apps/agent/src/tasks/task_center.h"

#include "apps/agent/src/room/await_message.h"

namespace vorn_agent {

using vorn_wire::TaskEnvelope;

vorn::Status report_status(RoomLink& link, const TaskEnvelope& envelope,
                           vorn_wire::TaskStatusKind kind, std::string text) {
  return link.wire.send(
      vorn_wire::TaskStatus{envelope.run_id, envelope.lease, kind, std::move(text)});
}

vorn::Result<bool> cancellation_requested(RoomLink& link, Replicas& replicas,
                                          const TaskEnvelope& envelope,
                                          std::chrono::milliseconds limit) {
  VORN_TRY(link.wire.send(vorn_wire::CancellationStatusQuery{envelope.run_id, envelope.lease}));
  VORN_ASSIGN_OR_RETURN(auto answer,
                        await_message<vorn_wire::CancellationStatus>(
                            link, replicas, limit, [&](const vorn_wire::CancellationStatus& s) {
                              return s.run_id == envelope.run_id;
                            }));
  // Silence is an error and not false, so a caller cannot mistake it for a run that was not
  // cancelled.
  if (!answer) return vorn::Error("the broker did not answer task cancellation status");
  // Looked at before cancelled, which therefore counts only in an answer without an error.
  if (answer->error) return vorn::Error(*answer->error);
  return answer->cancelled;
}

vorn::Result<std::variant<NoTaskAnswer, vorn_wire::TaskActionAnswer>> request_task_action(
    RoomLink& link, Replicas& replicas, vorn_wire::TaskActionRequest request,
    std::chrono::milliseconds limit) {
  using Reply = std::variant<NoTaskAnswer, vorn_wire::TaskActionAnswer>;
  // Copied first, because request is moved into send() and the filter below still needs both
  // numbers.
  const uint64_t seq = request.seq;
  const uint64_t run_id = request.run_id;
  VORN_TRY(link.wire.send(std::move(request)));
  VORN_ASSIGN_OR_RETURN(auto answer,
                        await_message<vorn_wire::TaskActionAnswer>(
                            link, replicas, limit, [&](const vorn_wire::TaskActionAnswer& a) {
                              // Both must match, so an answer to another request of the same run
                              // is not taken for this one.
                              return a.seq == seq && a.run_id == run_id;
                            }));
  if (!answer) return Reply(NoTaskAnswer{});
  return Reply(std::move(*answer));
}

vorn::Result<bool> cancel_invocation(RoomLink& link, Replicas& replicas,
                                     const std::string& invocation_id,
                                     std::chrono::milliseconds limit) {
  VORN_TRY(link.wire.send(vorn_wire::InvocationCancel{invocation_id}));
  VORN_ASSIGN_OR_RETURN(auto answer,
                        await_message<vorn_wire::InvocationCancelAnswer>(
                            link, replicas, limit, [&](const vorn_wire::InvocationCancelAnswer& a) {
                              return a.invocation_id == invocation_id;
                            }));
  // True means that an answer for this invocation arrived; nothing else in it is examined.
  return answer.has_value();
}

}  // namespace vorn_agent
