#include "apps/agent/src/modes.h"

#include "apps/agent/src/watch/watch.h"

namespace vorn_agent {

vorn::Status run_watch_mode(RoomSession session) {
  WatchState state;
  return run_watch_driver(session, state);
}

vorn::Status run_task_runs(RoomSession) {
  return vorn::Error("task-run mode is not available in this build");
}

}  // namespace vorn_agent
