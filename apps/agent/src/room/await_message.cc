/*
 * Hands the wait to the link's wire, with a callback that keeps the replicas current while events
 * pass.
 */
#include "apps/agent/src/room/await_message.h"

#include "apps/agent/src/room/mutations.h"

namespace vorn_agent {

vorn::Result<std::optional<CollabEvent>> await_event(RoomLink& link, Replicas& replicas,
                                                     std::chrono::nanoseconds limit,
                                                     const RoomWire::EventPredicate& is_answer) {
  return link.wire.await_answer(limit, is_answer,
                                [&replicas](const CollabEvent& e) -> vorn::Status {
                                  // The replicas are captured by reference, so mutations reach the
                                  // caller's own copy; a failed one is returned as the callback's
                                  // error.
                                  VORN_TRY(apply_document_mutation(replicas, e));
                                  return {};
                                });
}

}  // namespace vorn_agent
