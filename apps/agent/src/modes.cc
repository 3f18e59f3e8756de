#include "apps/agent/src/modes.h"

namespace vorn_agent {

vorn::Status run_watch_mode(RoomSession) {
  return vorn::Error("watch mode is not available in this build");
}

vorn::Status run_task_runs(RoomSession) {
  return vorn::Error("task-run mode is not available in this build");
}

}  // namespace vorn_agent
