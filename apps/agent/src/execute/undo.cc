/*
 * Takes back one of the agent's own runs as a new change to the document. It picks the run from
 * the listed history, stages the revert, notes it in the journal, commits and sends it, and then
 * adds it as a step of the current run. Nothing is committed for the undo until the staging and
 * the journal note have both succeeded. A situation the person should hear about comes back as a
 * reply, while trouble with the document, the journal or the connection comes back as an error.
 */
#include "apps/agent/src/execute/undo.h"

#include "apps/agent/src/execute/run_journal.h"
#include "host/common/log.h"
#include "host/folio/history.h"
#include "host/ui/run_undo.h"

namespace vorn_agent {
namespace {

namespace runs = vorn_ui::history_source::runs;

// The same log target the edit path writes under, so edits and undos can be followed together.
constexpr std::string_view kSessionTarget = "vorn_agent::session";

// The newest of the agent's own runs (recorded by its actor: a record's "actor" field
// can be written by anyone) that is not undone and, when words are asked for, whose
// instruction holds them.
std::optional<runs::ListedRun> chosen_run(const std::vector<runs::ListedRun>& listed,
                                          const crdt::ActorId& own_actor,
                                          const UndoRequest& request) {
  // Worked out over the whole list, since a later run may have undone an earlier one. The flags
  // share the list's indices.
  const std::vector<bool> undone = runs::undone_runs(listed);
  const std::string own_hex = own_actor.to_hex();
  // The newest run is last, so the loop goes backwards. Testing before the decrement ends it
  // cleanly at 0 and on an empty list, where an unsigned index would otherwise wrap round.
  for (size_t i = listed.size(); i-- > 0;) {
    const runs::ListedRun& run = listed[i];
    if (run.writer != own_actor || run.record.details.actor_hex != own_hex || undone[i]) continue;
    // A plain substring match in which case counts: "table" finds "make a table" but "Table" does
    // not.
    if (request.words && run.record.details.instruction.find(*request.words) == std::string::npos)
      continue;
    return run;
  }
  return std::nullopt;
}

std::string in_quotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

using Reply = std::optional<std::string>;

}  // namespace

vorn::Result<std::optional<std::string>> undo_step(EditHost& host, const UndoRequest& request) {
  crdt::Document* doc = host.document();
  if (!doc) return vorn::Error("no document");
  const crdt::ActorId actor(host.agent_name());
  std::optional<runs::ListedRun> run = chosen_run(runs::list_runs(*doc), actor, request);
  if (!run) {
    return Reply(request.words ? "I have no run here whose instruction holds " +
                                     in_quotes(*request.words) + " to undo."
                               : std::string("I have no run here to undo."));
  }
  // Operations already pending are committed first, before the actor changes. Otherwise they would
  // become part of the undo's change under the agent's name, or be lost in the rollback below.
  if (doc->has_pending()) doc->commit(host.clock().wall_seconds());
  if (auto s = doc->set_actor(crdt::ActorId(host.agent_name())); !s.ok()) {
    return vorn::Error(s.error()).context("write as " + host.agent_name());
  }
  auto staged = runs::stage_undo(*doc, *run, host.app_id());
  if (!staged.ok()) {
    // The full chain of causes goes to the log; the reply gives only the outermost message.
    vorn::log::warn(kSessionTarget, "could not undo a run",
                    {{"run", run->id}, {"error", staged.error().chain()}});
    return Reply("I couldn't do that - " + staged.error().message());
  }
  const std::string instruction = run->record.details.instruction;
  // The current run is relabelled as an undo before the early return below, so it names the run it
  // was for even when nothing was left to revert.
  if (std::optional<RunRecord>& current = host.current_run()) {
    current->instruction = runs::undo_instruction(run->record);
    current->undoes = run->id;
  }
  if (staged->revert.ops == 0) {
    return Reply("nothing of " + in_quotes(instruction) + " was left to undo.");
  }
  const std::string resource = host.record() ? *host.record() : "Open document";
  const std::string description = "undo " + run->id;
  // Noted in the run journal in the same change, so a run cut short after it knows it.
  if (const std::optional<RunRecord>& current = host.current_run(); current && current->journaled) {
    // The last field stays empty because the change's hash exists only after the commit, and this
    // note is part of that change.
    if (auto noted =
            journal_step(*doc, current->run_id, {host.app_id(), resource, description, ""});
        !noted.ok()) {
      // Drops the staged revert along with the note, so that a later commit cannot carry half an
      // undo.
      doc->rollback();
      return noted.take_error();
    }
  }
  std::optional<ActionContext>* slot = host.document_context();
  // The message is missing both when there is no slot and when the slot is empty; the commit is
  // then made without one.
  const std::optional<std::string> message =
      slot && *slot ? (*slot)->change_message() : std::nullopt;
  auto hash = folio::history::commit_stamped_with_message(*doc, host.clock(), message);
  if (!hash) return vorn::Error("commit the undo: the store made no change of it");
  VORN_TRY(host.send_update(doc->save_incremental()));
  // Now the hash is known and serves as the step's history entry id.
  add_run_step(host, {host.app_id(), resource, description, hash->to_hex()});
  vorn::log::info(kSessionTarget, "undid a run",
                  {{"run", run->id}, {"ops", std::to_string(staged->revert.ops)}});
  host.clock().sleep_for(host.pace());

  const std::vector<std::string> left = runs::left_as_is(*staged);
  // An empty reply lets the sequence go on; a sentence stops it. A partial undo therefore stops
  // here although its change is already committed and sent.
  if (left.empty()) return Reply();
  return Reply("I undid " + in_quotes(instruction) + " but left " + runs::join_phrases(left) +
               " as they are.");
}

}  // namespace vorn_agent
