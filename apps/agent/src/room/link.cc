/*
 * Builds the link around the configuration and wire it takes over, and derives its route and
 * request numbers from them.
 */
#include "apps/agent/src/room/link.h"

#include <limits>
#include <utility>

namespace vorn_agent {

// joined_at reads the member wire, as the parameter has been moved from by then; this relies on
// wire being declared before joined_at.
RoomLink::RoomLink(SessionConfig config_in, RoomWire wire_in)
    : config(std::move(config_in)), wire(std::move(wire_in)), joined_at(wire.clock().now()) {}

vorn_wire::Route RoomLink::route() const {
  return {config.app, config.workspace.to_string(), config.record};
}

uint64_t RoomLink::next_request_seq() {
  const uint64_t seq = request_counter;
  if (request_counter != std::numeric_limits<uint64_t>::max()) ++request_counter;
  return seq;
}

}  // namespace vorn_agent
