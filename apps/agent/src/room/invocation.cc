/*
 * Sends a request or a status query to the room, then waits for the first message of the matching
 * type that carries the same invocation id. Failures to send or to wait return early as errors,
 * whereas silence, a refusal or an unknown invocation come back as alternatives of the result, so
 * callers have to look at both levels.
 */
#include "apps/agent/src/room/invocation.h"

#include <nlohmann/json.hpp>

#include "apps/agent/src/room/await_message.h"

namespace vorn_agent {
namespace {

// The first message of kind T about `invocation_id` within `limit`; nullopt when none came.
template <typename T>
vorn::Result<std::optional<T>> await_about(RoomLink& link, Replicas& replicas,
                                           const std::string& invocation_id,
                                           std::chrono::milliseconds limit) {
  // The predicate borrows the id, which lives as long as the wait because await_message returns
  // before this function does.
  return await_message<T>(link, replicas, limit, [&invocation_id](const T& message) {
    return message.invocation_id == invocation_id;
  });
}

}  // namespace

vorn::Result<InvocationReply> request_invocation(RoomLink& link, Replicas& replicas,
                                                 vorn_wire::InvocationRequest request,
                                                 std::chrono::milliseconds limit) {
  // Copied before the request is moved into the send, since the wait below still needs it.
  const std::string id = request.invocation_id;
  VORN_TRY(link.wire.send(std::move(request)));
  VORN_ASSIGN_OR_RETURN(auto reply,
                        await_about<vorn_wire::InvocationAnswer>(link, replicas, id, limit));
  if (!reply) return InvocationReply(NoAnswer{});
  auto& answer = reply->answer;
  if (auto* refusal = std::get_if<vorn_wire::InvocationRefusal>(&answer)) {
    return InvocationReply(std::move(*refusal));
  }
  // The refusal was handled above, so the state is the alternative left; std::get throws if the
  // variant holds anything else.
  return InvocationReply(std::move(std::get<vorn_wire::InvocationState>(answer)));
}

vorn::Result<StatusQueryResult> query_invocation_status(RoomLink& link, Replicas& replicas,
                                                        const std::string& invocation_id,
                                                        std::chrono::milliseconds limit) {
  VORN_TRY(link.wire.send(vorn_wire::InvocationStatusQuery{invocation_id}));
  VORN_ASSIGN_OR_RETURN(
      auto status, await_about<vorn_wire::InvocationStatus>(link, replicas, invocation_id, limit));
  if (!status) return StatusQueryResult(StatusQueryFailed{"the action host did not answer"});
  auto& state = status->state;
  // An answer did arrive but carries no state, which is reported with a different text from
  // silence.
  if (!state) {
    return StatusQueryResult(StatusQueryFailed{"the action host no longer knows that invocation"});
  }
  return StatusQueryResult(std::move(*state));
}

std::string debug_form(const vorn_wire::ActionOutput& output) {
  std::string text = "ActionOutput { value: ";
  text += output.value_json ? "Some(" + *output.value_json + ")" : std::string("None");
  text += ", resources: [";
  for (size_t i = 0; i < output.resources.size(); ++i) {
    if (i > 0) text += ", ";
    // Dumping through JSON adds the quotes and escapes, so a resource a"b prints as "a\"b"; the
    // value above is already JSON and goes in verbatim.
    text += nlohmann::json(output.resources[i]).dump();
  }
  return text + "] }";
}

}  // namespace vorn_agent
