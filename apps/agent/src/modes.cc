/*
 * Starts either mode by handing the session over to its driver with the host gateway; watch mode
 * also carries the stop flag.
 */
#include "apps/agent/src/modes.h"

#include "apps/agent/src/tasks/task_runs.h"
#include "apps/agent/src/watch/watch.h"

namespace vorn_agent {

vorn::Status run_watch_mode(RoomSession session, const std::atomic<bool>* stop) {
  WatchState state;
  state.execution.stop = stop;
  return run_watch_driver(session, state, host_gateway());
}

vorn::Status run_task_runs(RoomSession session) { return run_task_mode(session, host_gateway()); }

}  // namespace vorn_agent
