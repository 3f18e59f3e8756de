// Finding, when the document arrives, the runs this agent began before it last
// stopped (a crash, a kill, a lost connection), so that no work is done twice.
//
// A run the run journal still holds was begun and never ended: it is ended now, never
// planned again. Its reply takes the instruction's place and names what was done,
// which requested operations have an unknown outcome (they are never requested again)
// and that the rest was not done; the run is recorded with the steps that were
// committed. A run whose instruction is gone is only recorded. Runs the agent recorded
// itself, and runs its own commits are stamped with, name paragraphs it has begun a
// run for: the caller passes those over, as it does with paragraphs it handled.
//
// Only what the agent's own actor wrote counts: journal entries and run records that
// another participant wrote, or that are malformed, read as absent.
#pragma once

#include <set>
#include <string>

#include "apps/agent/src/execute/run.h"
#include "host/common/error.h"

namespace vorn_agent {

// Ends the interrupted runs (through `host`, which must hold no current run) and
// answers the ids of every paragraph the agent has begun a run for.
vorn::Result<std::set<std::string>> recover_runs(EditHost& host);

}  // namespace vorn_agent
