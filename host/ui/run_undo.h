// Undoing a whole run from the document's run history (history_source.h): finding a
// run by its id, staging the revert of the changes its steps recorded
// (folio/revert.h), and recording the undo as a run of its own, so that it can be
// undone in turn.
//
// A run's id is its "run" entry when the record has one (the agent's runs have), else the
// run id its changes were stamped with ("agent-run:{paragraph id}", read from their
// commit messages), else "run-{n}" with n its 1-based place in the history. Lookups also
// take the bare place number.
//
// Steps of other applications (a chat or a photo library) and steps whose entry is not
// a change of this document (an operation another participant performed) cannot be
// reverted here: they are returned so the caller can name them. A step of the
// document's application naming a change the document does not hold is an error, and
// nothing is staged. Writes are staged in the open transaction; the caller commits.
// Single-threaded; borrows the document for the call.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/common/error.h"
#include "host/crdt/document.h"
#include "host/folio/revert.h"
#include "host/ui/history_source.h"

namespace vorn_ui::history_source::runs {

struct ListedRun {
  std::string id;
  RunRecord record;
  crdt::ActorId writer;               // who created the record: its "actor" field can name anyone
  std::optional<std::string> undoes;  // the id of the run this one undid
  std::optional<std::string> paragraph;  // the instruction paragraph that started it
};

// Every run in history order.
std::vector<ListedRun> list_runs(const crdt::Document& doc);

// The run with this id (or place number); nullopt when there is none.
std::optional<ListedRun> find_run(const crdt::Document& doc, std::string_view id);

// For each run, whether a later run undid it (an undo that was not undone in turn).
std::vector<bool> undone_runs(const std::vector<ListedRun>& runs);

struct UndoStaged {
  ListedRun run;  // the run being undone
  folio::revert::RevertResult revert;
  std::vector<RunStep> elsewhere;  // steps this document cannot revert
};

// Stages the revert of `run`'s steps in `doc`, whose application is `app_id`.
vorn::Result<UndoStaged> stage_undo(crdt::Document& doc, const ListedRun& run,
                                    std::string_view app_id);

// What the undo left as it is, one phrase each: "the width of a block someone has since
// changed", "\"Post message\" in so.vorn.chat", "\"Publish album\", which another
// application performed".
std::vector<std::string> left_as_is(const UndoStaged& staged);

// "a", "a and b", "a, b and c".
std::string join_phrases(const std::vector<std::string>& phrases);

// The instruction an undo run records: "Undo — {instruction}".
std::string undo_instruction(const RunRecord& undone);

// Records the undo run: details and steps as record_run_with_details takes them, plus
// the undo's own id (its "run" entry) and the id of the run it undid.
vorn::Status record_undo_run(crdt::Document& doc, const RunDetails& details,
                             const std::vector<RunStep>& steps, std::string_view run_id,
                             std::string_view undone_id);

}  // namespace vorn_ui::history_source::runs
