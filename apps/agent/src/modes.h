// The two modes a joined session runs in. Each owns the session until it returns.
#pragma once

#include <atomic>

#include "apps/agent/src/room/session.h"
#include "host/common/error.h"

namespace vorn_agent {

// Watch the document for instructions. Returns normally after --once, or when `stop`
// (may be null) is set: then no new step starts and the run in progress ends with its
// reply and record.
vorn::Status run_watch_mode(RoomSession session, const std::atomic<bool>* stop);

// Perform task runs leased by the room's Task Center.
vorn::Status run_task_runs(RoomSession session);

}  // namespace vorn_agent
