// The agent's wire layer: the collaboration manager together with the queue of events
// already taken from it but not yet handed out. It is the only reader of the room.
//
// next_event() hands out queued events first, in arrival order, and otherwise polls
// the manager (never blocking) and sleeps in steps of at most 5 ms until the deadline,
// each step ending early when the room has sent something.
// A wait for one particular answer puts the events it set aside back at the front with
// put_back(), so they are handed out again before anything newer.
//
// The clock must outlive the RoomWire. Single-threaded.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "host/common/clock.h"
#include "host/common/error.h"
#include "host/ui/collaboration.h"

namespace vorn_agent {

using vorn_ui::collaboration::CollabEvent;
using vorn_ui::collaboration::CollaborationManager;

inline constexpr std::chrono::milliseconds kPollSleep{5};
inline constexpr std::chrono::milliseconds kAwaitSlice{100};

class RoomWire {
 public:
  RoomWire(CollaborationManager manager, vorn::Clock& clock)
      : manager_(std::move(manager)), clock_(&clock) {}

  // To the whole room.
  vorn::Status send(vorn_wire::Message message) { return manager_.send(std::move(message)); }
  // To the participants of one route (document snapshots and updates).
  vorn::Status send_to_route(const vorn_wire::Route& route, vorn_wire::Message message) {
    return manager_.send_to_route(route, std::move(message));
  }
  // The payload-less document request.
  vorn::Status request_document() { return send(vorn_wire::DocumentRequest{}); }

  // The next event, or nullopt once `timeout` has passed without one.
  vorn::Result<std::optional<CollabEvent>> next_event(std::chrono::nanoseconds timeout);
  // Returns set-aside events to the front of the queue; `events` is in arrival order.
  void put_back(std::vector<CollabEvent> events);

  // Waits up to `timeout` for the first event that `is_answer` accepts, taking events
  // in slices of at most 100 ms. Document mutations that arrive meanwhile go to
  // `apply_mutation` at once (its error ends the wait) and are never offered to
  // `is_answer`; every other event is set aside and put back at the front of the queue
  // when the wait ends. nullopt on timeout.
  using EventPredicate = std::function<bool(const CollabEvent&)>;
  using MutationHandler = std::function<vorn::Status(const CollabEvent&)>;
  vorn::Result<std::optional<CollabEvent>> await_answer(std::chrono::nanoseconds timeout,
                                                        const EventPredicate& is_answer,
                                                        const MutationHandler& apply_mutation);

  size_t queued() const { return queue_.size(); }
  // Whether the room is still handing something over: events taken but not handed out,
  // or a message that has begun to arrive (a large snapshot takes a while).
  bool receiving() const { return !queue_.empty() || manager_.buffered_input() > 0; }
  CollaborationManager& manager() { return manager_; }
  vorn::Clock& clock() { return *clock_; }
  vorn::Clock::Instant now() const { return clock_->now(); }

 private:
  vorn::Status poll_into_queue();

  CollaborationManager manager_;
  vorn::Clock* clock_;
  std::deque<CollabEvent> queue_;
};

}  // namespace vorn_agent
