/*
 * Carries out an action by asking the provider that published it, without editing a replica here.
 * A caller picks an entry with find_published_entry and passes it to perform_brokered, which runs
 * its checks, journals the request, sends it, polls through follow and lets outcome_of word the
 * final state. One invocation id ties the journal mark, the request, the status queries and the
 * log line together. Failures the agent can explain travel as StepFailed inside an ok Result.
 */
#include "apps/agent/src/execute/perform_brokered.h"

#include "apps/agent/src/catalogue/catalogue.h"
#include "apps/agent/src/execute/run_journal.h"
#include "apps/agent/src/room/invocation.h"
#include "host/actions/outcome.h"
#include "host/actions/params.h"
#include "host/actions/remote.h"
#include "host/common/log.h"

namespace vorn_agent {
namespace {

constexpr const char* kTarget = "vorn_agent::session";

// The output is left default-built, so read the outcome before using it.
BrokeredOutcome failed(std::string text) { return {StepFailed{std::move(text)}, {}}; }

vorn_wire::Confirmation wire_confirmation(const vorn_actions::Confirmation& confirmation) {
  using Kind = vorn_actions::Confirmation::Kind;
  // There is no default case, so a compiler that checks enum coverage can point out a new kind.
  // The return after the switch sends any value outside the list as the empty confirmation, the
  // same as kNone.
  switch (confirmation.kind) {
    case Kind::kNone:
      return {};
    case Kind::kConfirm:
      return {vorn_wire::Confirmation::Kind::kConfirmed, {}};
    case Kind::kPhrase:
      return {vorn_wire::Confirmation::Kind::kPhrase, confirmation.phrase};
  }
  return {};
}

// Follows a running invocation with status queries until it is terminal or the
// follow limit has passed; a failed query is the failure text.
using Followed = std::variant<vorn_wire::InvocationState, StepFailed>;

vorn::Result<Followed> follow(RoomSession& session, const std::string& invocation_id,
                              vorn_wire::InvocationState state) {
  const auto& limits = session.link.config.invocation;
  auto& clock = session.link.wire.clock();
  // The deadline is fixed once and tested only before a pause, so the last round can overrun it by
  // one pause and one query. A state that is already terminal skips the loop without sleeping.
  const auto deadline = clock.now() + limits.follow;
  while (!vorn_wire::is_terminal(state) && clock.now() < deadline) {
    clock.sleep_for(limits.status_pause);
    VORN_ASSIGN_OR_RETURN(auto queried,
                          query_invocation_status(session.link, session.replicas, invocation_id,
                                                  limits.status_answer));
    // A failed query ends the following at once, with no retry. The journal mark then stays at
    // requested, because perform_brokered returns before rewriting it.
    if (auto* failure = std::get_if<StatusQueryFailed>(&queried)) {
      return Followed(StepFailed{"I couldn't observe that action - " + failure->text});
    }
    state = std::move(std::get<vorn_wire::InvocationState>(queried));
  }
  return Followed(std::move(state));
}

// The reply or result for the state an invocation ended in.
BrokeredOutcome outcome_of(EditHost& host, const std::string& operation,
                           const std::string& invocation_id, vorn_wire::InvocationState state) {
  if (auto* done = std::get_if<vorn_wire::InvocationCompleted>(&state)) {
    // Log before returning: the return below moves the output out of the state.
    vorn::log::info(
        kTarget, "broker action completed",
        {{"id", operation}, {"invocation", invocation_id}, {"output", debug_form(done->output)}});
    host.clock().sleep_for(host.pace());
    return {StepDone{}, std::move(done->output)};
  }
  if (auto* failure = std::get_if<vorn_wire::InvocationFailed>(&state)) {
    return failed("I couldn't do that - " + failure->reason);
  }
  if (auto* cancelled = std::get_if<vorn_wire::InvocationCancelled>(&state)) {
    return failed(cancelled->reason.value_or("that action was cancelled"));
  }
  return failed("action " + invocation_id +
                " was admitted but did not reach a terminal state in time");
}

}  // namespace

std::optional<CatalogueEntry> find_published_entry(
    const BrokerCatalogue& catalogue, const vorn_ui::permissions::PermissionContext& permissions,
    const std::string& operation) {
  auto entries = broker_entries(catalogue.records, permissions);
  for (auto& entry : entries) {
    if (operation_id(entry) == operation) return std::move(entry);
  }
  // A broker id names one provider, so a miss ends here. Falling through would let another
  // provider with the same resource and action take a request meant for the named one.
  if (operation.rfind("broker:", 0) == 0) return std::nullopt;
  auto target = parse_operation_id(operation);
  if (!target) return std::nullopt;
  for (auto& entry : entries) {
    if (entry.record.resource_id == target->resource_id &&
        entry.record.action_key == target->action_key) {
      return std::move(entry);
    }
  }
  return std::nullopt;
}

std::optional<std::string> provider_key(const BrokerCatalogue& catalogue,
                                        const CatalogueEntry& entry) {
  if (!entry.origin.provider) return std::nullopt;
  // A nonzero number is its own key, so 7 gives "7". Zero does not single out a provider, so the
  // loop below recovers the textual key from the published records.
  if (*entry.origin.provider != 0) return std::to_string(*entry.origin.provider);
  for (const PublishedRecord& action : catalogue.records) {
    if (vorn_actions::remote::workspace_provider_room(action.provider_key) &&
        action.record.resource_id == entry.record.resource_id &&
        action.record.action_key == entry.record.action_key) {
      return action.provider_key;
    }
  }
  return std::nullopt;
}

vorn::Result<BrokeredOutcome> perform_brokered(RoomSession& session, EditHost& host,
                                               const PlannedStep::Action& step,
                                               const Json& arguments, const CatalogueEntry& entry) {
  auto key = provider_key(session.catalogue, entry);
  if (!key) return failed("that operation is local-only and cannot be brokered");
  // The match must be exact in both directions: a step that confirms an action whose entry asks
  // for no confirmation is refused too.
  if (!(step.confirmation == entry.record.confirmation)) {
    return failed("that action requires explicit confirmation");
  }
  // Binding serves only as a check here; the request carries the original arguments as JSON text.
  if (auto bound = vorn_actions::params::bind_json(entry.record.parameters, arguments);
      !bound.ok()) {
    return failed("I couldn't do that - " + bound.error().message());
  }
  const std::string invocation_id = vorn_actions::outcome::InvocationId::fresh().to_string();
  // The document holds the mark before the request goes out: after a crash the agent
  // knows it asked, and never asks again.
  RunInvocation noted{invocation_id, entry.record.action_label, std::string(kInvocationRequested)};
  VORN_TRY(note_invocation(host, noted));
  vorn_wire::InvocationRequest request{invocation_id,
                                       *key,
                                       entry.record.resource_id,
                                       entry.record.action_key,
                                       arguments.dump(),
                                       std::nullopt,
                                       wire_confirmation(step.confirmation),
                                       ""};
  VORN_ASSIGN_OR_RETURN(auto reply,
                        request_invocation(session.link, session.replicas, std::move(request),
                                           session.link.config.invocation.answer));
  // Silence does not prove that the request was lost, so the mark stays at requested instead of
  // changing to failed.
  if (std::holds_alternative<NoAnswer>(reply)) {
    return failed("I couldn't do that - the action host did not answer");
  }
  // A refusal is a definite answer, so the mark is closed as failed before the agent replies.
  if (auto* refusal = std::get_if<vorn_wire::InvocationRefusal>(&reply)) {
    noted.state = kInvocationFailed;
    VORN_TRY(note_invocation(host, noted));
    return failed("I couldn't do that - " + refusal->error);
  }
  VORN_ASSIGN_OR_RETURN(
      auto followed,
      follow(session, invocation_id, std::get<vorn_wire::InvocationState>(std::move(reply))));
  if (auto* failure = std::get_if<StepFailed>(&followed)) return BrokeredOutcome{*failure, {}};
  auto& state = std::get<vorn_wire::InvocationState>(followed);
  // An invocation still running at the follow limit keeps its requested mark. A cancelled one is
  // journaled as failed, although outcome_of words it differently. This must come before the final
  // return, which moves the state away.
  if (vorn_wire::is_terminal(state)) {
    noted.state = std::holds_alternative<vorn_wire::InvocationCompleted>(state)
                      ? kInvocationCompleted
                      : kInvocationFailed;
    VORN_TRY(note_invocation(host, noted));
  }
  return outcome_of(host, step.operation, invocation_id, std::move(state));
}

}  // namespace vorn_agent
