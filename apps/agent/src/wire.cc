/*
 * Hands out the room's events one at a time: next_event polls the manager into a queue and takes
 * the front, sleeping between polls until its deadline.
 */
#include "apps/agent/src/wire.h"

#include <algorithm>

namespace vorn_agent {

vorn::Status RoomWire::poll_into_queue() {
  auto events = manager_.poll();
  if (!events.ok()) return events.take_error();
  for (auto& event : *events) queue_.push_back(std::move(event));
  return {};
}

vorn::Result<std::optional<CollabEvent>> RoomWire::next_event(std::chrono::nanoseconds timeout) {
  const auto deadline = clock_->now() + timeout;
  while (true) {
    // A failed poll is returned even while earlier events are still queued.
    VORN_TRY(poll_into_queue());
    if (!queue_.empty()) {
      CollabEvent event = std::move(queue_.front());
      queue_.pop_front();
      return std::optional<CollabEvent>(std::move(event));
    }
    const auto now = clock_->now();
    // Checked after polling, so a zero timeout still polls once.
    if (now >= deadline) return std::optional<CollabEvent>();
    clock_->sleep_for(std::min<std::chrono::nanoseconds>(deadline - now, kPollSleep));
  }
}

void RoomWire::put_back(std::vector<CollabEvent> events) {
  // Going backwards keeps the order: putting back a, b before c gives a, b, c.
  for (auto it = events.rbegin(); it != events.rend(); ++it) queue_.push_front(std::move(*it));
}

}  // namespace vorn_agent
