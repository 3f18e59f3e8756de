/*
 * Sends Task Center messages over the room link and, for three of the four calls, waits for the
 * matching answer. The shared await helper picks that answer out of the incoming events while the
 * replicas stay current. Its caller gets an error from the link or a mutation, an empty optional
 * on silence, or the answer, and decides for itself what silence means.
 */
#include "apps/agent/src/tasks/task_center.h"

#include "apps/agent/src/room/mutations.h"

namespace vorn_agent {
namespace {

using vorn_wire::TaskEnvelope;

// The first event `is_answer` accepts within `limit`, as a T; nullopt on silence.
template <typename T, typename Pred>
vorn::Result<std::optional<T>> await(RoomLink& link, Replicas& replicas,
                                     std::chrono::milliseconds limit, Pred is_answer) {
  auto event = link.wire.await_answer(
      limit,
      [&is_answer](const CollabEvent& e) {
        // An event of another type gives null here and is passed over without asking is_answer.
        const T* message = e.get<T>();
        return message != nullptr && is_answer(*message);
      },
      [&replicas](const CollabEvent& e) -> vorn::Status {
        auto applied = apply_document_mutation(replicas, e);
        if (!applied.ok()) return applied.take_error();
        return {};
      });
  if (!event.ok()) return event.take_error();
  if (!*event) return std::optional<T>();
  // The answer is copied out because the event that holds it is local to this call.
  return std::optional<T>(*(*event)->template get<T>());
}

}  // namespace

vorn::Status report_status(RoomLink& link, const TaskEnvelope& envelope,
                           vorn_wire::TaskStatusKind kind, std::string text) {
  return link.wire.send(
      vorn_wire::TaskStatus{envelope.run_id, envelope.lease, kind, std::move(text)});
}

vorn::Result<bool> cancellation_requested(RoomLink& link, Replicas& replicas,
                                          const TaskEnvelope& envelope,
                                          std::chrono::milliseconds limit) {
  VORN_TRY(link.wire.send(vorn_wire::CancellationStatusQuery{envelope.run_id, envelope.lease}));
  auto answer = await<vorn_wire::CancellationStatus>(
      link, replicas, limit,
      [&](const vorn_wire::CancellationStatus& s) { return s.run_id == envelope.run_id; });
  if (!answer.ok()) return answer.take_error();
  // Silence becomes an error instead of false, so the caller cannot mistake it for a run that was
  // not cancelled.
  if (!*answer) return vorn::Error("the broker did not answer task cancellation status");
  if ((*answer)->error) return vorn::Error(*(*answer)->error);
  return (*answer)->cancelled;
}

vorn::Result<std::variant<NoTaskAnswer, vorn_wire::TaskActionAnswer>> request_task_action(
    RoomLink& link, Replicas& replicas, vorn_wire::TaskActionRequest request,
    std::chrono::milliseconds limit) {
  using Reply = std::variant<NoTaskAnswer, vorn_wire::TaskActionAnswer>;
  // Both values are copied before the request is moved into send, since the match below needs them
  // afterwards.
  const uint64_t seq = request.seq;
  const uint64_t run_id = request.run_id;
  VORN_TRY(link.wire.send(std::move(request)));
  auto answer = await<vorn_wire::TaskActionAnswer>(
      link, replicas, limit,
      [&](const vorn_wire::TaskActionAnswer& a) { return a.seq == seq && a.run_id == run_id; });
  if (!answer.ok()) return answer.take_error();
  // Silence is a value here, which lets the caller fail the run without treating it as an error of
  // the link.
  if (!*answer) return Reply(NoTaskAnswer{});
  return Reply(std::move(**answer));
}

vorn::Result<bool> cancel_invocation(RoomLink& link, Replicas& replicas,
                                     const std::string& invocation_id,
                                     std::chrono::milliseconds limit) {
  VORN_TRY(link.wire.send(vorn_wire::InvocationCancel{invocation_id}));
  auto answer = await<vorn_wire::InvocationCancelAnswer>(
      link, replicas, limit,
      [&](const vorn_wire::InvocationCancelAnswer& a) { return a.invocation_id == invocation_id; });
  if (!answer.ok()) return answer.take_error();
  // Only the arrival of an answer with this id counts; silence gives false, not an error.
  return answer->has_value();
}

}  // namespace vorn_agent
