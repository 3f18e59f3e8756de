// Carrying out the planned steps of one instruction against the shared document.
//
// execute_steps runs the steps in order: recipes edit the document directly
// (recipes.h), operation steps go to a StepPerformer, and a Pending step stops
// the sequence with the agent's reply written over the instruction paragraph.
// A Pending step met before any opener step refuses the whole sequence before
// anything is touched. When every step has been done the instruction is removed.
// Every way the sequence ends, except an error, ends the run (end_run, run.h), which
// writes the reply or removes the instruction. The run is written into the run
// journal before its first step; when the host is asked to stop, no further step
// starts and the run ends with a reply naming what was done. The executor blocks
// the session's thread for its whole duration.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "apps/agent/src/execute/run.h"
#include "apps/agent/src/plan/plan.h"
#include "host/common/error.h"
#include "host/folio/model.h"

namespace vorn_agent {

struct StepSkipped {};  // an identical operation already ran in this sequence
struct StepDone {};
struct StepFailed {
  std::string text;  // the sentence written after the agent's name
};
using StepOutcome = std::variant<StepSkipped, StepDone, StepFailed>;

// Performs operation steps (locally or through the room's action host). It
// keeps the performed-invocations map and the previous result of the sequence.
class StepPerformer {
 public:
  virtual ~StepPerformer() = default;
  // A sequence starts: empty the performed-invocations map, no previous result.
  virtual void start_sequence() = 0;
  // An error ends the whole sequence.
  virtual vorn::Result<StepOutcome> perform_step(const PlannedStep::Action& step,
                                                 bool consumes_content) = 0;
};

// Runs the steps of the instruction in paragraph `paragraph_id`. Errors (the
// session's watch step ends with them): "no document", a failed edit or reply,
// an error of the performer, "the inserted table's cells were not found".
vorn::Status execute_steps(EditHost& host, StepPerformer& performer, std::string_view paragraph_id,
                           const std::vector<ExecutionStep>& steps);

}  // namespace vorn_agent
