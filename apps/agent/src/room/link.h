// The agent's link to the room: the configuration it joined with, the wire it
// reads and writes the room through, and the counter of its numbered requests.
//
// Owned by the room session; the units that talk to the room borrow it. The
// clock behind the wire must outlive the link. Single-threaded.
#pragma once

#include <cstdint>

#include "apps/agent/src/room/wire.h"
#include "apps/agent/src/startup/config.h"
#include "host/common/clock.h"
#include "host/wire/messages.h"

namespace vorn_agent {

struct RoomLink {
  RoomLink(SessionConfig config, RoomWire wire);

  // The route the agent joined: its app, the room, its record.
  vorn_wire::Route route() const;
  // The next catalogue / task-action sequence number; saturates at its maximum.
  uint64_t next_request_seq();

  SessionConfig config;
  RoomWire wire;
  uint64_t request_counter = 1;
  // When the link was made: the join asked the room for the document then.
  vorn::Clock::Instant joined_at;
};

}  // namespace vorn_agent
