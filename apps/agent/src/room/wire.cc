/*
 * Feeds the agent events from one queue, filled by polling the manager. next_event() hands out the
 * front; await_answer() builds on it to wait for one answer, applying document mutations as they
 * come and holding other events aside until it returns.
 */
#include "apps/agent/src/room/wire.h"

#include <algorithm>

namespace vorn_agent {

vorn::Status RoomWire::poll_into_queue() {
  VORN_ASSIGN_OR_RETURN(auto events, manager_.poll());
  for (auto& event : events) queue_.push_back(std::move(event));
  return {};
}

vorn::Result<std::optional<CollabEvent>> RoomWire::next_event(std::chrono::nanoseconds timeout) {
  const auto deadline = clock_->now() + timeout;
  while (true) {
    // Polling precedes the deadline check, so a zero timeout still picks up what has already
    // arrived.
    VORN_TRY(poll_into_queue());
    if (!queue_.empty()) {
      CollabEvent event = std::move(queue_.front());
      queue_.pop_front();
      return std::optional<CollabEvent>(std::move(event));
    }
    const auto now = clock_->now();
    if (now >= deadline) return std::optional<CollabEvent>();
    clock_->sleep_until_readable(manager_.fd(),
                                 std::min<std::chrono::nanoseconds>(deadline - now, kPollSleep));
  }
}

vorn::Result<std::optional<CollabEvent>> RoomWire::await_answer(
    std::chrono::nanoseconds timeout, const EventPredicate& is_answer,
    const MutationHandler& apply_mutation) {
  const auto deadline = clock_->now() + timeout;
  // Whatever way this returns, the events set aside go back to the queue in order.
  struct SetAside {
    RoomWire& wire;
    std::vector<CollabEvent> events;
    ~SetAside() { wire.put_back(std::move(events)); }
  } set_aside{*this, {}};
  while (true) {
    const auto now = clock_->now();
    if (now >= deadline) return std::optional<CollabEvent>();
    VORN_ASSIGN_OR_RETURN(
        auto event, next_event(std::min<std::chrono::nanoseconds>(deadline - now, kAwaitSlice)));
    if (!event) continue;
    if (event->document_mutation()) {
      VORN_TRY(apply_mutation(*event));
      continue;
    }
    if (is_answer(*event)) return event;
    // Held outside the queue, since next_event() would hand the same event straight back.
    set_aside.events.push_back(std::move(*event));
  }
}

void RoomWire::put_back(std::vector<CollabEvent> events) {
  // Walks backwards because each push lands in front: with A, B set aside and C queued, pushing B
  // then A gives A, B, C.
  for (auto it = events.rbegin(); it != events.rend(); ++it) queue_.push_front(std::move(*it));
}

}  // namespace vorn_agent
