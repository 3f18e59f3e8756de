/*
 * Undoes one recorded run of a document and describes the result in a line of text. undo_in_room
 * gathers the document from the room until it is complete, hands it to undo_run and sends back the
 * bytes it returns. undo_run makes two commits, the revert and then a record of the undo as a run
 * of its own. It resets the save point before the first, so the returned update holds just the
 * undo.
 */
#include "tools/room/undo_run.h"

#include "host/common/uuid.h"
#include "host/folio/history.h"
#include "host/folio/model.h"
#include "host/ui/run_undo.h"
#include "tools/room/hosted_doc.h"

namespace vorn_room {
namespace {

namespace runs = vorn_ui::history_source::runs;

// A run can be named by its id or by its position counted from 1, so `2` finds listed[1]. The
// first entry that matches either way wins.
vorn::Result<size_t> run_index(const std::vector<runs::ListedRun>& listed, std::string_view id) {
  for (size_t i = 0; i < listed.size(); ++i) {
    if (listed[i].id == id || std::to_string(i + 1) == id) return i;
  }
  return vorn::Error("there is no run " + std::string(id) + " in this document's history");
}

// An empty queue is not enough: a document that has received nothing has no changes waiting
// either, so the schema must open as well.
bool ready(const crdt::Document& doc) {
  return doc.queued_count() == 0 && folio::model::open(doc).ok();
}

}  // namespace

vorn::Result<UndoDone> undo_run(crdt::Document& doc, std::string_view run_id, std::string_view name,
                                std::string_view app_id, const vorn::Clock& clock) {
  const std::vector<runs::ListedRun> listed = runs::list_runs(doc);
  VORN_ASSIGN_OR_RETURN(size_t index, run_index(listed, run_id));
  const runs::ListedRun& run = listed[index];
  if (runs::undone_runs(listed)[index]) {
    return vorn::Error("run " + run.id + " is already undone");
  }
  const crdt::ActorId actor{std::string(name)};
  // Set before anything is staged, so that both the revert and its record are written as `name`.
  if (auto s = doc.set_actor(actor); !s.ok()) {
    return vorn::Error(s.error()).context("write as " + std::string(name));
  }
  doc.reset_save_point();
  VORN_ASSIGN_OR_RETURN(auto staged, runs::stage_undo(doc, run, app_id));
  const std::string quoted = "\"" + run.record.details.instruction + "\"";
  std::vector<std::string> left = runs::left_as_is(staged);
  // Nothing to revert is still a success. The update stays empty, which tells undo_in_room to send
  // nothing, and no undo is recorded.
  if (staged.revert.ops == 0) {
    return UndoDone{"", "run " + run.id + " (" + quoted + ") left nothing to undo"};
  }

  const std::string undo_id = "undo-run:" + vorn::Uuid::random_v4().to_string();
  const std::string instruction = runs::undo_instruction(run.record);
  // Committed before the record is written, because the step below names this change by its hash.
  auto revert = folio::history::commit_stamped_with_message(
      doc, clock, "Undo — " + undo_id + ": " + instruction);
  // The participant that asks for the undo also does it.
  runs::RunDetails details{instruction, actor.to_hex(), actor.to_hex(), instruction,
                           "undo of " + run.id};
  std::vector<runs::RunStep> steps = {
      {std::string(app_id), "Open document", "undo " + run.id, revert->to_hex()}};
  VORN_TRY(runs::record_undo_run(doc, details, steps, undo_id, run.id));
  folio::history::commit_stamped(doc, clock);

  std::string line = "undid run " + run.id + " (" + quoted + ") as " + undo_id;
  if (!left.empty()) line += ", leaving " + runs::join_phrases(left) + " as they are";
  return UndoDone{doc.save_incremental(), std::move(line)};
}

vorn::Result<std::string> undo_in_room(vorn_ui::collaboration::CollaborationManager& mgr,
                                       const vorn_wire::Route& route, std::string_view run_id,
                                       std::string_view name, std::chrono::milliseconds wait,
                                       const std::atomic<bool>& stop, vorn::Clock& clock) {
  // Asked again every 750 ms until the whole document is here, as the agent does.
  constexpr auto kAskAgain = std::chrono::milliseconds(750);
  crdt::Document doc;
  const auto deadline = clock.now() + wait;
  // Set one interval back so that the first pass asks at once: at 10000 ms this is 9250, and the
  // difference of 750 meets the test.
  auto asked = clock.now() - kAskAgain;
  while (!ready(doc)) {
    // Tested before asking, so a `wait` of zero fails without sending a request. A set `stop`
    // returns the same error.
    if (stop || clock.now() >= deadline) {
      return vorn::Error("the room did not send its document in time");
    }
    if (clock.now() - asked >= kAskAgain) {
      VORN_TRY(mgr.send(vorn_wire::DocumentRequest{}));
      asked = clock.now();
    }
    VORN_ASSIGN_OR_RETURN(auto events, mgr.poll());
    for (const auto& event : events) {
      const auto* mutation = event.document_mutation();
      if (mutation == nullptr) continue;
      std::vector<Outgoing> ignored;  // the loop asks again while changes wait
      // The document may come in several mutations; readiness is tested again once the whole batch
      // is merged.
      auto merged = merge_mutation(doc, route, *mutation, ignored);
      if (!merged.ok()) return vorn::Error(merged.error()).context("merge the room's document");
    }
    // Wakes early when input arrives; the 20 ms cap keeps `stop`, the deadline and the next
    // request on time.
    clock.sleep_until_readable(mgr.fd(), std::chrono::milliseconds(20));
  }
  VORN_ASSIGN_OR_RETURN(UndoDone done, undo_run(doc, run_id, name, route.app_id, clock));
  if (!done.update.empty()) {
    VORN_TRY(mgr.send(vorn_wire::DocumentUpdate{std::nullopt, to_bytes(done.update)}));
  }
  // Gives queued messages up to two seconds to leave before the caller gets control back and may
  // close the connection.
  VORN_TRY(mgr.flush_for(std::chrono::milliseconds(2000)));
  return done.line;
}

}  // namespace vorn_room
