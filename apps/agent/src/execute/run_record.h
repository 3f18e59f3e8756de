// The record of the run an instruction opens: what the agent read as the
// instruction, who assigned it, the steps done and the operations requested from
// providers. The edit path (run.h) fills it in while the run goes on; the run
// journal (run_journal.h) writes it into the document and reads it back.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/crdt/document.h"
#include "host/ui/history_source.h"

namespace vorn_agent {

using vorn_ui::history_source::runs::RunStep;

// An operation requested from a provider during a run, and what became of it
// (run_journal.h names the states).
struct RunInvocation {
  std::string id;     // the invocation id
  std::string label;  // the operation's action label
  std::string state;
};

// The session's current run; at most one at a time.
struct RunRecord {
  std::string instruction;  // lower case, as handed to the planners
  std::string summary;      // the last decision's summary, or kNoDecision
  std::string run_id;       // "agent-run:{paragraph id}"
  std::vector<RunStep> steps;
  std::optional<std::string> assigned_by;  // actor hex of who assigned the work
  std::string paragraph_id;
  // The characters of the paragraph when the agent read it as the instruction: the
  // run's end removes or replaces these and nothing a person typed since.
  std::vector<crdt::ElemId> instruction_chars;
  std::vector<RunInvocation> invocations;
  bool journaled = false;             // the run has an entry in the document's run journal
  std::optional<std::string> undoes;  // an undo run: the id of the run it took back
};

// The summary of a run opened without a decision.
inline constexpr std::string_view kNoDecision = "decision unavailable";

}  // namespace vorn_agent
