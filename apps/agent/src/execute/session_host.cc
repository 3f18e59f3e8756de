/*
 * Connects the execution code to a live room session. SessionEditHost answers from the session's
 * replicas, link and configuration, and SessionStepPerformer carries out planned operations
 * through a provider or on the agent's own replicas. The two free functions build these adapters
 * on the stack for one call, while the open run and the operations already performed stay in the
 * ExecutionState that the caller keeps. Within a sequence, a step's result feeds the next step and
 * guards against doing the same operation twice.
 */
#include "apps/agent/src/execute/session_host.h"

#include <algorithm>

#include "apps/agent/src/catalogue/catalogue.h"
#include "apps/agent/src/catalogue/catalogue_entry.h"
#include "apps/agent/src/execute/perform_brokered.h"
#include "apps/agent/src/execute/perform_local.h"
#include "apps/agent/src/execute/recovery.h"
#include "apps/agent/src/room/catalogue_refresh.h"

namespace vorn_agent {
namespace {

// What planning looked at, as the document reads now: earlier steps may have changed
// the instruction's text, and the caret stays at its end.
DecisionContext instruction_context(RoomSession& session, const std::string& paragraph_id) {
  auto blocks = session.replicas.document_blocks();
  // When the blocks cannot be read, the paragraph id alone still gives a usable context, so the
  // step is not given up here.
  if (!blocks.ok()) return DecisionContext::for_paragraph(paragraph_id);
  return DecisionContext::for_instruction(*blocks, paragraph_id);
}

}  // namespace

// Looked up anew on each call, and null while the session has no document replica, so callers must
// check it.
crdt::Document* SessionEditHost::document() {
  return session_.replicas.document() ? &session_.replicas.document()->doc : nullptr;
}

vorn::Result<folio::model::BlockList> SessionEditHost::document_blocks() {
  return session_.replicas.document_blocks();
}

// There are two kinds of absence: a null pointer means no document replica, an empty optional
// behind the pointer means no context is set. The pointer reaches into the replica, so writing
// through it changes the session's own slot.
std::optional<ActionContext>* SessionEditHost::document_context() {
  return session_.replicas.document() ? &session_.replicas.document()->context : nullptr;
}

void SessionEditHost::journal_committed(uint64_t revision, size_t changes) {
  if (Replica* replica = session_.replicas.document()) {
    replica->resources.carry_over(replica->doc, revision, changes);
  }
}

void SessionEditHost::clear_app_contexts() {
  for (auto& [app, replica] : session_.replicas.app_replicas()) replica.context.reset();
}

vorn::Status SessionEditHost::send_update(std::string bytes) {
  return session_.link.wire.send(
      vorn_wire::DocumentUpdate{std::nullopt, vorn_wire::Bytes(bytes.begin(), bytes.end())});
}

vorn::Status SessionEditHost::send_presence(vorn_wire::Location location,
                                            vorn_wire::PresenceState state) {
  return session_.link.wire.send(vorn_wire::Presence{"", std::move(location), std::move(state)});
}

std::chrono::milliseconds SessionEditHost::pace() const {
  // The configured pace may exceed what milliseconds can hold. Capping it before the conversion
  // keeps a huge value from turning into a negative pause.
  const uint64_t ms = std::min<uint64_t>(session_.link.config.pace.as_millis(),
                                         std::chrono::milliseconds::max().count());
  return std::chrono::milliseconds(ms);
}

// Both memories go together: an operation done in the last sequence may be done again in this one,
// and its content must not flow into the new first step.
void SessionStepPerformer::start_sequence() {
  state_.performed_invocations.clear();
  previous_.reset();
}

// Fills in the arguments, skips a repeat, performs the step and remembers its result. Arguments
// that cannot be filled in become a StepFailed outcome with a sentence for the reader; a returned
// error is left for failures of the performing itself.
vorn::Result<StepOutcome> SessionStepPerformer::perform_step(const PlannedStep::Action& step,
                                                             bool consumes_content) {
  auto arguments =
      content_arguments(consumes_content, step.arguments, previous_ ? &*previous_ : nullptr);
  if (!arguments.ok()) {
    return StepOutcome(StepFailed{"I couldn't do that - " + arguments.error().message()});
  }
  // The key uses the arguments after the previous content was filled in, so the same operation on
  // different content is not a repeat. The NUL keeps the two parts apart: "ab" with "c" and "a"
  // with "bc" would otherwise read the same. It is a char because a "\0" literal would append
  // nothing.
  std::string key = step.operation + '\0' + arguments->dump();
  if (state_.performed_invocations.count(key) > 0) return StepOutcome(StepSkipped{});
  VORN_ASSIGN_OR_RETURN(auto performed, perform(step, *arguments));
  auto& [outcome, result] = performed;
  // Only a step that was done has a result. After any other outcome the key stays free and the
  // next step still sees the last successful result. previous_ copies what it needs before the
  // result is moved into the map.
  if (result) {
    previous_ = PreviousResult{result->output.resources, result->denoted_content};
    state_.performed_invocations.emplace(std::move(key), std::move(*result));
  }
  return outcome;
}

// Prefers a published operation. If none is found, the catalogue is refreshed once and searched
// again, since a provider may have appeared meanwhile; after that the step is performed locally. A
// failed refresh ends the step with its error instead of falling back.
vorn::Result<std::pair<StepOutcome, std::optional<OperationResult>>> SessionStepPerformer::perform(
    const PlannedStep::Action& step, const Json& arguments) {
  const auto& permissions = session_.link.config.permission_context;
  auto entry = find_published_entry(session_.catalogue, permissions, step.operation);
  if (!entry) {
    VORN_TRY(refresh_broker_catalogue(session_));
    entry = find_published_entry(session_.catalogue, permissions, step.operation);
  }
  std::optional<OperationResult> result;
  if (entry) {
    VORN_ASSIGN_OR_RETURN(auto brokered,
                          perform_brokered(session_, host_, step, arguments, *entry));
    // The outcome is inspected before the return below moves it out.
    if (std::holds_alternative<StepDone>(brokered.outcome)) {
      result = OperationResult{std::move(brokered.output), std::nullopt};
    }
    return std::pair{std::move(brokered.outcome), std::move(result)};
  }
  // The instruction context is built at this point and not when the performer is made, so it
  // reflects edits by earlier steps.
  VORN_ASSIGN_OR_RETURN(auto local, perform_local(session_, host_, step, arguments,
                                                  instruction_context(session_, paragraph_id_)));
  if (std::holds_alternative<StepDone>(local.outcome)) {
    result = OperationResult{{}, std::move(local.denoted_content)};
  }
  return std::pair{std::move(local.outcome), std::move(result)};
}

vorn::Result<std::set<std::string>> recover_interrupted_runs(RoomSession& session,
                                                             ExecutionState& state) {
  // Set before the work starts, so the flag stands even when recover_runs returns an error.
  state.recovered = true;
  SessionEditHost host(session, state);
  return recover_runs(host);
}

vorn::Status execute_instruction(RoomSession& session, ExecutionState& state,
                                 const std::string& block, const std::string& instruction,
                                 std::optional<std::string> summary,
                                 const std::vector<ExecutionStep>& steps) {
  // The performer keeps a reference to host, so host is declared first and destroyed last. The run
  // has to be open before the steps are carried out, as they are recorded in it.
  SessionEditHost host(session, state);
  SessionStepPerformer performer(session, state, host, block);
  open_run(host, instruction, block, std::move(summary));
  return execute_steps(host, performer, block, steps);
}

}  // namespace vorn_agent
