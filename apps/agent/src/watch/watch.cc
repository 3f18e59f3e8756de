#include "apps/agent/src/watch/watch.h"

#include <algorithm>
#include <utility>

#include "apps/agent/src/decide/decide.h"
#include "apps/agent/src/execute/session_host.h"
#include "apps/agent/src/room/catalogue_refresh.h"
#include "apps/agent/src/room/mutations.h"
#include "apps/agent/src/watch/confirm.h"
#include "host/common/log.h"

namespace vorn_agent {
namespace {

constexpr const char* kTarget = "vorn_agent::session";
constexpr std::chrono::seconds kLeaveWait{10};

// Decides what the instruction in paragraph `block` asks for and carries it out. The
// paragraph is never acted on again, whatever happens here.
vorn::Result<bool> act_on_instruction(RoomSession& session, WatchState& state,
                                      ModelGateway& model_gateway, const std::string& block,
                                      const std::string& instruction, const std::string& written,
                                      folio::model::BlockList blocks) {
  state.instructions.mark_handled(block);
  const auto context = DecisionContext::for_instruction(blocks, block);
  const auto [offers, apps] = gather_offers_and_apps(session, context);
  DecisionSummary decision = decide(session.model_settings, instruction, written, blocks, offers,
                                    apps, model_gateway, session.link.wire.clock());
  // Execution reads the document afresh; a snapshot still held would make every read
  // after an edit copy all the blocks.
  blocks = {};
  log_decision(decision, block, instruction);
  state.last_decision = std::move(decision);
  VORN_TRY(execute_instruction(session, state.execution, block, instruction,
                               state.last_decision->text(), state.last_decision->steps));
  return true;
}

// Looks over every unhandled instruction in the document and acts on the first, in
// document order, that has settled.
vorn::Result<bool> examine_document(RoomSession& session, WatchState& state,
                                    ModelGateway& model_gateway) {
  Replicas& replicas = session.replicas;
  // A failed read resets the model too, so the index is checked before the error leaves.
  auto attempt = replicas.read_document();
  if (state.indexed_generation != replicas.document_generation()) {
    state.instruction_index.reset();
    state.indexed_generation = replicas.document_generation();
  }
  VORN_ASSIGN_OR_RETURN(auto read, std::move(attempt));
  const SessionConfig& config = session.link.config;
  const auto matches =
      state.instruction_index.find_all(read.doc, read.model, read.blocks, config.name);
  folio::model::BlockList& blocks = read.blocks;
  InstructionTracker& tracker = state.instructions;
  tracker.begin_look(std::exchange(state.look_again, false));
  const auto now = session.link.wire.now();
  const InstructionMatch* chosen = nullptr;
  // Every candidate is checked, so that each one's settle time runs from when it was
  // first seen, not from when the ones before it were done.
  for (const InstructionMatch& match : matches) {
    const folio::model::Block& paragraph = blocks[match.index];
    const auto verdict = tracker.check(paragraph.id, paragraph.text, match.instruction.empty(),
                                       match.typed_into, now, config.settle);
    if (verdict == InstructionTracker::Verdict::kAct && !chosen) chosen = &match;
  }
  if (!chosen) return false;
  const std::string id = blocks[chosen->index].id;
  // Whatever the run did, the next step looks again: the next instruction may be
  // waiting, and what was typed during the run was not watched.
  state.look_again = true;
  const std::string written = instruction_as_written(blocks[chosen->index].text, config.name);
  if (config.confirm) {
    return act_with_confirmation(session, state, model_gateway, id, chosen->instruction, written,
                                 std::move(blocks));
  }
  return act_on_instruction(session, state, model_gateway, id, chosen->instruction, written,
                            std::move(blocks));
}

// Whether the document is to be examined without waiting for a change: a run has just
// ended, or a waiting instruction has been unchanged for its settle time.
std::optional<std::chrono::nanoseconds> until_look(const RoomSession& session,
                                                   const WatchState& state) {
  if (state.look_again) return std::chrono::nanoseconds::zero();
  const auto due = state.instructions.next_due(session.link.config.settle);
  if (!due) return std::nullopt;
  const auto now = session.link.wire.now();
  return *due <= now ? std::chrono::nanoseconds::zero() : *due - now;
}

}  // namespace

std::string await_document_message(const SessionConfig& config) {
  const std::string record = config.record ? "record " + vorn::log::quoted(*config.record)
                                           : "no record (an untitled document)";
  // Only the whole seconds are printed: a limit of 1.5 s reads as "1s".
  return "no participant answered with a document in " +
         std::to_string(config.await_document.secs) + "s. Announced app=" + config.app +
         " room=" + config.workspace.to_string() + " and " + record +
         ". The broker matches all three and drops what does not match, so if the app has a "
         "file open its record is `file:<path>` and this agent must be given the same one "
         "with --record.";
}

vorn::Status rerequest_document_if_due(RoomLink& link, WatchState& state) {
  const auto now = link.wire.clock().now();
  if (link.wire.receiving()) {
    state.last_document_request = now;
    return {};
  }
  if (now - state.last_document_request.value_or(link.joined_at) < kDocumentRerequest) return {};
  VORN_TRY(link.wire.request_document());
  state.last_document_request = now;
  vorn::log::debug(kTarget, "asked the room for the document again");
  return {};
}

vorn::Result<bool> watch_step(RoomSession& session, WatchState& state, ModelGateway& model_gateway,
                              std::chrono::nanoseconds wait) {
  RoomLink& link = session.link;
  Replicas& replicas = session.replicas;
  if (!replicas.document()) VORN_TRY(rerequest_document_if_due(link, state));
  const auto look = replicas.document() ? until_look(session, state) : std::nullopt;
  if (look && look->count() == 0) return examine_document(session, state, model_gateway);
  VORN_ASSIGN_OR_RETURN(auto event, link.wire.next_event(look ? std::min(wait, *look) : wait));
  if (!event) return false;
  if (const auto* request = event->get<vorn_wire::SnapshotRequest>()) {
    VORN_TRY(answer_snapshot_request(link, replicas, *request));
    return false;
  }
  if (!event->document_mutation()) return false;
  VORN_ASSIGN_OR_RETURN(auto changed, apply_document_mutation(replicas, *event));
  event.reset();  // its bytes (a whole document, at first) are not needed for the reading
  if (!changed) return false;
  if (catalogue_refresh_due(session.catalogue, link.wire.now())) {
    VORN_TRY(refresh_broker_catalogue(session));
  }
  if (!replicas.document()) return false;
  if (!state.execution.recovered) {
    VORN_ASSIGN_OR_RETURN(auto begun, recover_interrupted_runs(session, state.execution));
    for (const std::string& block : begun) state.instructions.mark_handled(block);
  }
  return examine_document(session, state, model_gateway);
}

vorn::Status run_watch_driver(RoomSession& session, WatchState& state,
                              ModelGateway& model_gateway) {
  const SessionConfig& config = session.link.config;
  vorn::Clock& clock = session.link.wire.clock();
  const auto start = clock.now();
  while (true) {
    // Stopping: a run cut short has ended in its step; what is queued goes out.
    if (state.execution.stop_requested()) {
      return session.link.wire.manager().finish_sending(kLeaveWait);
    }
    VORN_ASSIGN_OR_RETURN(auto handled, watch_step(session, state, model_gateway, kWatchStepWait));
    // Leaving: the last edits and the run record go out whole before the socket closes.
    if (handled && config.once) return session.link.wire.manager().finish_sending(kLeaveWait);
    if (session.replicas.document() || config.await_document.is_zero()) continue;
    if (clock.now() - start >= config.await_document.to_chrono()) {
      return vorn::Error(await_document_message(config));
    }
  }
}

}  // namespace vorn_agent
