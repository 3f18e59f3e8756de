// Performing an operation step on the agent's own replica of an application:
// survey the replica, check the step against the surveyed record, invoke the
// action through the door, author-mark and commit with the run's stamp, and
// publish the change to the room.
#pragma once

#include <optional>
#include <string>

#include "apps/agent/src/catalogue/adapters.h"
#include "apps/agent/src/execute/execute.h"
#include "apps/agent/src/plan/plan.h"
#include "apps/agent/src/room/session.h"

namespace vorn_agent {

struct LocalOutcome {
  StepOutcome outcome;
  std::optional<std::string> denoted_content;  // set when the step is done
};

// The local path for `operation` with the already resolved `arguments`, the
// application looking at `context` (the instruction's, as planning saw it).
// Failures the agent answers in the document are StepFailed; only a failed send is
// an error.
vorn::Result<LocalOutcome> perform_local(RoomSession& session, EditHost& host,
                                         const PlannedStep::Action& step, const Json& arguments,
                                         const DecisionContext& context);

}  // namespace vorn_agent
