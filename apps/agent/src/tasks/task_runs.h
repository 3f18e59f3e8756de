// Task-run mode: instead of watching the document, the agent takes the task runs
// the room's Task Center leases to it, one at a time, and performs each.
//
// A run: the envelope is checked (envelope.h) and refused with a failed status, or
// accepted; the broker catalogue is refreshed; a cancellation check; the task is
// planned over that catalogue alone (task_plan.h); the planned actions are asked of
// the broker one by one, each followed with status queries until it is terminal
// (the pause before a query ends early once the provider's answer, relayed by the
// broker, says so), published as an activity record as its state changes; and the run's end is
// reported: completed, failed or cancelled. Cancellation is honoured before
// planning, between actions and while an action runs. Events other than task runs
// are discarded between runs; a run that arrives during another waits in the queue.
//
// Only the run ends on a planning or action fault; broker silence on a cancellation
// check, a broker error, a failed catalogue refresh or mutation and any connection
// failure end the mode. Single-threaded; every limit is measured on the wire's clock.
#pragma once

#include "apps/agent/src/model/gateway_port.h"
#include "apps/agent/src/room/session.h"
#include "apps/agent/src/tasks/task_center.h"
#include "host/common/error.h"

namespace vorn_agent {

// Handles one delivered envelope to the end of its run.
vorn::Status handle_task_run(RoomSession& session, const vorn_wire::TaskEnvelope& envelope,
                             ModelGateway& gateway, const TaskLimits& limits);

// Takes at most one event within `limits.event_wait`; true when it was a task run.
vorn::Result<bool> task_runs_step(RoomSession& session, ModelGateway& gateway,
                                  const TaskLimits& limits);

// The mode's loop; returns only with the error that ended it.
vorn::Status run_task_mode(RoomSession& session, ModelGateway& gateway,
                           const TaskLimits& limits = {});

}  // namespace vorn_agent
