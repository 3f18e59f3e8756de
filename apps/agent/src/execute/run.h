// Run history and presence: opening the run an instruction opens (its record is
// in run_record.h), the action context that stamps the agent's commits while it
// runs, one direct edit of the shared document (applied, author-marked,
// committed, broadcast and announced with the agent's caret and activity), and
// closing the run into the document's history.
//
// The room session plugs in through EditHost: it owns the document replica,
// the context slots of every replica, the current run and the connection. All
// functions here run on the session's thread and borrow the host for the call.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/agent/src/execute/run_record.h"
#include "apps/word-processor/src/action.h"
#include "host/actions/context.h"
#include "host/common/clock.h"
#include "host/common/error.h"
#include "host/crdt/document.h"
#include "host/folio/model.h"
#include "host/wire/messages.h"

namespace vorn_agent {

using vorn_actions::context::ActionContext;

// What an edit's activity and presence name.
inline constexpr std::string_view kEditActionId = "word-processor.edit";
inline constexpr std::string_view kEditAppLabel = "Word Processor";
inline constexpr std::string_view kDocumentResource = "word-processor.document";
inline constexpr std::string_view kNoChangeCode = "no_change";
inline constexpr std::string_view kNoChangeText = "The operation made no change";

// What the room session provides to run history and execution. The pointers
// and references it hands out stay valid until the host next changes the
// replica they belong to (a merge may replace the document).
class EditHost {
 public:
  virtual ~EditHost() = default;

  // The shared word-processor document, or null before it has arrived.
  virtual crdt::Document* document() = 0;
  // The document's materialized Body. Fails with "no document" without one, or
  // with the model's error when the document has no folio schema. The host may
  // keep a model handle between calls.
  virtual vorn::Result<folio::model::BlockList> document_blocks() = 0;
  // The document replica's context slot; null without a document.
  virtual std::optional<ActionContext>* document_context() = 0;
  // Empties the context slot of every app replica (not the document's).
  virtual void clear_app_contexts() = 0;

  // The session's current run (empty without one).
  virtual std::optional<RunRecord>& current_run() = 0;

  // An incremental document update to the whole room.
  virtual vorn::Status send_update(std::string bytes) = 0;
  // A presence message to the whole room.
  virtual vorn::Status send_presence(vorn_wire::Location location,
                                     vorn_wire::PresenceState state) = 0;

  // Wall clock for commit stamps; its sleep is the pace between edits.
  virtual vorn::Clock& clock() = 0;
  virtual std::chrono::milliseconds pace() const = 0;
  // The agent's name: author of marks and, as UTF-8 bytes, the actor id.
  virtual const std::string& agent_name() const = 0;
  virtual const std::string& app_id() const = 0;
  virtual const std::optional<std::string>& record() const = 0;
  // Whether the agent has been asked to stop: no new step starts.
  virtual bool stop_requested() const { return false; }
  // The run journal was committed to the document, which read as at (`revision`,
  // `changes`) before: what the host built from the document for the catalogue holds.
  virtual void journal_committed(uint64_t revision, size_t changes) {
    (void)revision, (void)changes;
  }
};

// The agent's actor id in hex (its name's bytes).
std::string actor_hex(std::string_view agent_name);

// Walks the document's versions from newest to oldest, skipping the schema
// genesis and the agent's own versions; the first remaining author, if any.
std::optional<std::string> find_assigning_author(const crdt::Document* doc,
                                                 std::string_view agent_actor_hex);

// Replaces the current run with a new one for this instruction and paragraph,
// finds who assigned it and notes the characters the paragraph holds now as the
// instruction. `summary` is the last decision's summary text.
void open_run(EditHost& host, std::string instruction, std::string_view paragraph_id,
              std::optional<std::string> summary);

// Writes the current run into the document's run journal (run_journal.h) and sends
// that change, before anything of the run is done. Nothing without a run or a document.
vorn::Status journal_run(EditHost& host);

// Notes what became of an operation requested from a provider in the current run
// (a new id is added, a known one updated); a journaled run's mark is committed and
// sent at once, so that a mark of kInvocationRequested is in the room before the
// request. Nothing without a run.
vorn::Status note_invocation(EditHost& host, RunInvocation invocation);

// The one sentence (after the agent's name) that ends a run cut short by a stop or a
// crash: what was done, which requested operations have an unknown outcome, and that
// the rest was not done.
std::string interrupted_reply(const RunRecord& run);

// The action context every commit carries while a run exists; none without one.
std::optional<ActionContext> run_context(EditHost& host);

// Appends a step to the current run; ignored without a run.
void add_run_step(EditHost& host, RunStep step);

// Gives every text range inserted by the open transaction of `doc` in the Body
// blocks that are new or changed since `before` the agent's "author" mark.
// Nothing is marked when `author` is empty.
vorn::Status mark_authored_text(crdt::Document& doc, const folio::model::BlockList& before,
                                std::string_view author);

// Applies one action to a word-processor replica written under `author`: sets the
// replica's actor, applies, author-marks the inserted text, commits with the
// wall-clock stamp and the context's change message, and returns the incremental
// save (empty when nothing changed). Errors: "apply {description}: {cause}";
// nothing is committed then. `before`, when given, is the Body as it reads now
// (spares reading it again to find the inserted text).
// `stage_also`, when given, stages more writes into the same change once the
// action has staged something (the run journal's step for this edit).
using StageAlso = std::function<vorn::Status(crdt::Document&)>;
vorn::Result<std::string> apply_and_commit(crdt::Document& doc, std::string_view author,
                                           const std::optional<ActionContext>& context,
                                           const word_processor::WordProcessorAction& action,
                                           const vorn::Clock& clock,
                                           const folio::model::BlockList* before = nullptr,
                                           const StageAlso& stage_also = {});

// One direct edit of the shared document, shown with the agent's caret in the
// instruction paragraph `paragraph_id`: announced, applied, broadcast, added to
// the run when it produced a history entry, then paced. An edit that changes
// nothing is announced as failed with "no_change" and is not an error. Errors:
// "no document yet", the apply error, or a failed send.
vorn::Status apply_edit(EditHost& host, std::string_view paragraph_id,
                        const word_processor::WordProcessorAction& action);

// Shows the agent at work on operation `operation` (an operation id, labelled `label`)
// that it performs on the document itself: an activity record at the document in
// `state` and, when it starts, the caret in the current run's instruction paragraph, as
// a direct edit is shown. Nothing without a current run. Errors: a failed send.
vorn::Status announce_operation(EditHost& host, std::string_view operation, std::string label,
                                vorn_wire::ActivityState state);

// How a run ends in the document.
struct RunEnding {
  enum class Kind {
    kRemoveInstruction,  // every step was done
    kReply,              // `reply` (the whole text, name included) takes the instruction's place
    kLeave,              // nothing is written (the instruction is gone)
  };
  Kind kind = Kind::kLeave;
  std::string reply;
};

// Ends the current run: the ending edit, then the run's record and the removal of its
// journal entry, committed as two changes and sent as one update, so that the room
// gets both or neither. The ending edit touches only the characters the run noted as
// its instruction: when they are all the paragraph holds, a removal takes the whole
// paragraph; otherwise only those characters go, the reply in their place, and what
// a person typed into the paragraph meanwhile stays. The record is written when the
// run has steps (the ending edit is one); a run that cannot be written is dropped
// silently. Every context slot is emptied. Errors: the ending edit's, or a failed send.
vorn::Status end_run(EditHost& host, const RunEnding& ending);

// Ends the current run without an ending edit.
vorn::Status close_run(EditHost& host);

// Writes `reply` (the whole text, name included) over what paragraph `paragraph_id`
// holds now, outside any run: nothing is recorded (a proposal, a refusal of a "go").
// Errors: "no document", the edit's, or a failed send.
vorn::Status write_reply(EditHost& host, std::string_view paragraph_id, std::string reply);

}  // namespace vorn_agent
