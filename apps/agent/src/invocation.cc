/*
 * Sends an invocation request or a status query over the session's wire, then waits up to `limit`
 * for the event carrying the same invocation id. Document mutations handed over during the wait
 * are applied to the session, so its document keeps up. A wire or mutation error comes back as an
 * error, whereas silence and refusal are ordinary values.
 */
#include "apps/agent/src/invocation.h"

#include <nlohmann/json.hpp>

#include "apps/agent/src/mutations.h"

namespace vorn_agent {
namespace {

vorn::Status apply_mutation(RoomSession& session, const CollabEvent& event) {
  auto applied = apply_document_mutation(session, event);
  if (!applied.ok()) return applied.take_error();
  return {};
}

}  // namespace

vorn::Result<InvocationReply> request_invocation(RoomSession& session,
                                                 vorn_wire::InvocationRequest request,
                                                 std::chrono::milliseconds limit) {
  // Copied out because the request is moved into send on the next line, while the predicate still
  // needs the id.
  const std::string id = request.invocation_id;
  VORN_TRY(session.wire.send(std::move(request)));
  auto event = session.wire.await_answer(
      limit,
      [&id](const CollabEvent& e) {
        // The pointer is null for an event of another type, so it is tested before the id is
        // compared.
        const auto* answer = e.get<vorn_wire::InvocationAnswer>();
        return answer != nullptr && answer->invocation_id == id;
      },
      [&session](const CollabEvent& e) { return apply_mutation(session, e); });
  if (!event.ok()) return event.take_error();
  if (!*event) return InvocationReply(NoAnswer{});
  auto& answer = (*event)->get<vorn_wire::InvocationAnswer>()->answer;
  if (auto* refusal = std::get_if<vorn_wire::InvocationRefusal>(&answer)) {
    return InvocationReply(std::move(*refusal));
  }
  // With the refusal ruled out, the state is what remains; std::get would throw if the variant
  // held anything else.
  return InvocationReply(std::move(std::get<vorn_wire::InvocationState>(answer)));
}

vorn::Result<StatusQueryResult> query_invocation_status(RoomSession& session,
                                                        const std::string& invocation_id,
                                                        std::chrono::milliseconds limit) {
  VORN_TRY(session.wire.send(vorn_wire::InvocationStatusQuery{invocation_id}));
  auto event = session.wire.await_answer(
      limit,
      [&invocation_id](const CollabEvent& e) {
        const auto* status = e.get<vorn_wire::InvocationStatus>();
        return status != nullptr && status->invocation_id == invocation_id;
      },
      [&session](const CollabEvent& e) { return apply_mutation(session, e); });
  if (!event.ok()) return event.take_error();
  if (!*event) return StatusQueryResult(StatusQueryFailed{"the action host did not answer"});
  auto& state = (*event)->get<vorn_wire::InvocationStatus>()->state;
  // Here the host did answer, but without a state, which is told apart from silence by its text.
  if (!state) {
    return StatusQueryResult(StatusQueryFailed{"the action host no longer knows that invocation"});
  }
  return StatusQueryResult(std::move(*state));
}

// The value's JSON goes in as it stands, without quotes: {"a":1} and no resources give
// `ActionOutput { value: Some({"a":1}), resources: [] }`.
std::string debug_form(const vorn_wire::ActionOutput& output) {
  std::string text = "ActionOutput { value: ";
  text += output.value_json ? "Some(" + *output.value_json + ")" : std::string("None");
  text += ", resources: [";
  for (size_t i = 0; i < output.resources.size(); ++i) {
    if (i > 0) text += ", ";
    text += nlohmann::json(output.resources[i]).dump();
  }
  return text + "] }";
}

}  // namespace vorn_agent
