/*
 * Lets the step executor work on a RoomSession through the EditHost and StepPerformer interfaces.
 * The host keeps no state of its own: its calls read or change the session directly, and edits and
 * presence go out through the session's wire. execute_instruction ties the parts together by
 * building both adapters on the stack, opening the run and then executing the steps against it.
 */
#include "apps/agent/src/session_host.h"

#include <algorithm>

namespace vorn_agent {

// The pointer aims into the session's optional, so it must be fetched again after the document is
// replaced or reset. Null means there is no document yet.
crdt::Document* SessionEditHost::document() {
  return session_.document ? &session_.document->doc : nullptr;
}

vorn::Result<folio::model::BlockList> SessionEditHost::document_blocks() {
  return vorn_agent::document_blocks(session_);
}

// Absence has two levels here: a null pointer means no document, while a pointer to an empty
// optional means a document without a context at the moment.
std::optional<ActionContext>* SessionEditHost::document_context() {
  return session_.document ? &session_.document->context : nullptr;
}

// The replicas stay in the map and the main document's own context is left alone.
void SessionEditHost::clear_app_contexts() {
  for (auto& [app, replica] : session_.app_replicas) replica.context.reset();
}

vorn::Status SessionEditHost::send_update(std::string bytes) {
  return session_.wire.send(
      vorn_wire::DocumentUpdate{std::nullopt, vorn_wire::Bytes(bytes.begin(), bytes.end())});
}

vorn::Status SessionEditHost::send_presence(vorn_wire::Location location,
                                            vorn_wire::PresenceState state) {
  return session_.wire.send(vorn_wire::Presence{"", std::move(location), std::move(state)});
}

std::chrono::milliseconds SessionEditHost::pace() const {
  // The configured pace may be any unsigned 64-bit count, but chrono counts are signed. Without
  // the clamp, 18446744073709551615 would turn into -1 ms; with it the pause is the largest one
  // chrono can hold.
  const uint64_t ms = std::min<uint64_t>(session_.config.pace.as_millis(),
                                         std::chrono::milliseconds::max().count());
  return std::chrono::milliseconds(ms);
}

void SessionStepPerformer::start_sequence() {}

vorn::Result<StepOutcome> SessionStepPerformer::perform_step(const PlannedStep::Action& step,
                                                             bool) {
  return StepOutcome(
      StepFailed{"I couldn't do that - this agent cannot perform " + step.operation + " yet."});
}

vorn::Status execute_instruction(RoomSession& session, const std::string& block,
                                 const std::string& instruction,
                                 const std::vector<ExecutionStep>& steps) {
  SessionEditHost host(session);
  SessionStepPerformer performer(session);
  std::optional<std::string> summary;
  // Without an earlier decision the run is opened with no summary, which differs from an empty
  // one.
  if (session.last_decision) summary = session.last_decision->text();
  open_run(host, instruction, block, std::move(summary));
  return execute_steps(host, performer, block, steps);
}

}  // namespace vorn_agent
