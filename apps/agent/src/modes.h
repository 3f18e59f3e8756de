// The two modes a joined session runs in. Each owns the session until it returns.
#pragma once

#include "apps/agent/src/room/session.h"
#include "host/common/error.h"

namespace vorn_agent {

// Watch the document for instructions. Returns normally only after --once.
vorn::Status run_watch_mode(RoomSession session);

// Perform task runs leased by the room's Task Center.
vorn::Status run_task_runs(RoomSession session);

}  // namespace vorn_agent
