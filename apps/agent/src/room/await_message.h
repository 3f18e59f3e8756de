// Waiting for one typed message from the room while the document stays current.
//
// A wait takes events through the link's wire (RoomWire::await_answer): document
// mutations are applied at once by the document rules (mutations.h), so the replicas
// stay current; every other event is set aside and put back at the front of the
// queue, in arrival order, when the wait ends. A failure to take events or to apply a
// mutation is an error; silence until the limit is nullopt.
//
// The link and the replicas must outlive the call. Single-threaded.
#pragma once

#include <chrono>
#include <optional>
#include <utility>

#include "apps/agent/src/room/link.h"
#include "apps/agent/src/room/replicas.h"
#include "host/common/error.h"

namespace vorn_agent {

// The first event `is_answer` accepts within `limit`, applying document mutations
// meanwhile; nullopt when none came.
vorn::Result<std::optional<CollabEvent>> await_event(RoomLink& link, Replicas& replicas,
                                                     std::chrono::nanoseconds limit,
                                                     const RoomWire::EventPredicate& is_answer);

// The first message of kind T that `accept` takes within `limit`; nullopt when none came.
template <typename T, typename Accept>
vorn::Result<std::optional<T>> await_message(RoomLink& link, Replicas& replicas,
                                             std::chrono::nanoseconds limit, Accept accept) {
  VORN_ASSIGN_OR_RETURN(auto event,
                        await_event(link, replicas, limit, [&accept](const CollabEvent& e) {
                          const T* message = e.get<T>();
                          return message != nullptr && accept(*message);
                        }));
  if (!event) return std::optional<T>();
  return std::optional<T>(*event->template get<T>());
}

}  // namespace vorn_agent
