/*
 * Drives an agent that watches a document for instructions addressed to it. The driver loop calls
 * watch_step, which takes one room event, applies it if it is a document mutation and then
 * searches the document for an instruction. One that is new and settled goes through decision and
 * execution in the same step. The session carries the state between steps: the document, the
 * handled paragraphs, the last decision and the time of the last document request.
 */
#include "apps/agent/src/watch.h"

#include <utility>

#include "apps/agent/src/catalogue_refresh.h"
#include "apps/agent/src/decide.h"
#include "apps/agent/src/mutations.h"
#include "apps/agent/src/session_host.h"
#include "host/common/log.h"

namespace vorn_agent {
namespace {

constexpr const char* kTarget = "vorn_agent::session";

// Decides what the instruction in paragraph `block` asks for and carries it out. The
// paragraph is never acted on again, whatever happens here.
vorn::Result<bool> act_on_instruction(RoomSession& session, const std::string& block,
                                      const std::string& instruction,
                                      folio::model::BlockList blocks) {
  // Marked before anything can fail, so an error further down cannot make the same paragraph run
  // twice.
  session.instructions.mark_handled(block);
  const auto context = DecisionContext::for_paragraph(block);
  const auto offers = gather_offers(session, context);
  DecisionSummary decision =
      decide(session.model, instruction, blocks, offers, discovery_apps(session, context),
             host_gateway(), session.wire.clock());
  // Execution reads the document afresh; a snapshot still held would make every read
  // after an edit copy all the blocks.
  blocks = {};
  log_decision(decision, block, instruction);
  session.last_decision = std::move(decision);
  // The steps are read from the session because the local decision has just been moved from.
  VORN_TRY(execute_instruction(session, block, instruction, session.last_decision->steps));
  return true;
}

// Looks for a settled, unhandled instruction in the document and acts on it.
vorn::Result<bool> examine_document(RoomSession& session) {
  auto blocks = document_blocks(session);
  if (!blocks.ok()) return blocks.take_error();
  auto match = session.instruction_index.find(session.document->doc, *session.document_model,
                                              *blocks, session.config.name);
  if (!match) return false;
  const folio::model::Block& paragraph = (*blocks)[match->index];
  if (session.instructions.is_handled(paragraph.id)) return false;
  // Text that is still changing is left unhandled, so a later look can pick it up once it has held
  // still for the configured time.
  if (!session.instructions.settled(paragraph.id, paragraph.text, session.wire.now(),
                                    session.config.settle)) {
    return false;
  }
  // Copied because paragraph refers into the block list, which the next line moves away.
  const std::string id = paragraph.id;
  return act_on_instruction(session, id, match->instruction, std::move(*blocks));
}

}  // namespace

std::string await_document_message(const SessionConfig& config) {
  const std::string record = config.record ? "record " + vorn::log::quoted(*config.record)
                                           : "no record (an untitled document)";
  return "no participant answered with a document in " +
         std::to_string(config.await_document.secs) + "s. Announced app=" + config.app +
         " room=" + config.workspace.to_string() + " and " + record +
         ". The broker matches all three and drops what does not match, so if the app has a "
         "file open its record is `file:<path>` and this agent must be given the same one "
         "with --record.";
}

vorn::Status rerequest_document_if_due(RoomSession& session) {
  const auto now = session.wire.clock().now();
  if (now - session.last_document_request < kDocumentRerequest) return {};
  VORN_TRY(session.wire.request_document());
  // Updated only after the request was sent, so a failed send does not count as one.
  session.last_document_request = now;
  vorn::log::debug(kTarget, "asked the room for the document again");
  return {};
}

// Returns true only when an instruction was carried out. A timeout, an unrelated event or a
// mutation that changed nothing gives false, and errors are passed up.
vorn::Result<bool> watch_step(RoomSession& session, std::chrono::nanoseconds wait) {
  if (!session.document) VORN_TRY(rerequest_document_if_due(session));
  auto event = session.wire.next_event(wait);
  if (!event.ok()) return event.take_error();
  if (!*event) return false;
  if (const auto* request = (*event)->get<vorn_wire::SnapshotRequest>()) {
    VORN_TRY(answer_snapshot_request(session, *request));
    return false;
  }
  if (!(*event)->document_mutation()) return false;
  auto changed = apply_document_mutation(session, **event);
  if (!changed.ok()) return changed.take_error();
  if (!*changed) return false;
  // Refreshed before the search, so a decision made in this step sees the current offers.
  if (catalogue_refresh_due(session)) VORN_TRY(refresh_broker_catalogue(session));
  if (!session.document) return false;
  return examine_document(session);
}

vorn::Status run_watch_driver(RoomSession& session) {
  vorn::Clock& clock = session.wire.clock();
  const auto start = clock.now();
  while (true) {
    auto handled = watch_step(session, kWatchStepWait);
    if (!handled.ok()) return handled.take_error();
    if (*handled && session.config.once) return {};
    // A zero await_document means waiting without limit. Otherwise the time runs from the start of
    // the driver and is checked between steps, so it can overrun by one step's wait.
    if (session.document || session.config.await_document.is_zero()) continue;
    if (clock.now() - start >= session.config.await_document.to_chrono()) {
      return vorn::Error(await_document_message(session.config));
    }
  }
}

}  // namespace vorn_agent
