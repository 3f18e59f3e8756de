// The agent's undo: taking back one of its own runs in the document, as a step of a run
// of its own, so that the undo is recorded in the history ("Undo — {instruction}") and
// can be undone in turn.
//
// The run taken back is the agent's most recent run in this document that is not yet
// undone, or the most recent whose instruction holds the words asked for. Runs recorded
// by other agents are never candidates. The revert is computed against the document as
// it is now (host/ui/run_undo.h): everything others wrote since stays. What could not
// be taken back (a value changed since, a step in a chat or a photo library, an
// operation another application performed) is named in the reply. A run record naming
// changes the document does not hold gets a reply and changes nothing.
#pragma once

#include <optional>
#include <string>

#include "apps/agent/src/execute/run.h"
#include "apps/agent/src/plan/undo_request.h"
#include "host/common/error.h"

namespace vorn_agent {

// Runs the undo inside the current run. Returns the reply (the sentence after the
// agent's name) when the sequence must stop with one, nullopt when everything asked
// for was taken back. Errors: a failed send.
vorn::Result<std::optional<std::string>> undo_step(EditHost& host, const UndoRequest& request);

}  // namespace vorn_agent
