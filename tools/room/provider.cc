/*
 * Answers invocations as a script dictates, keeping a bounded memory of them. An admitted
 * invocation is stored with its state and, unless it hangs, a due time; tick later turns due ones
 * into their terminal answer, and status queries read the stored state. The map finds an
 * invocation by id while the deque keeps arrival order, and both must hold the same ids. Refused
 * invocations are not stored.
 */
#include "tools/room/provider.h"

#include <algorithm>
#include <utility>

#include "host/actions/json.h"
#include "host/actions/record_json.h"

namespace vorn_room {
namespace {

using vorn_actions::Json;
using namespace vorn_wire;

Json confirmation_json(const Confirmation& c) {
  switch (c.kind) {
    case Confirmation::Kind::kNone:
      return "none";
    case Confirmation::Kind::kConfirmed:
      return "confirmed";
    case Confirmation::Kind::kPhrase:
      break;
  }
  return Json{{"phrase", c.phrase}};
}

void refuse(const InvocationRequest& request, std::string why, std::vector<Message>& out) {
  out.push_back(InvocationAnswer{request.invocation_id, InvocationRefusal{std::move(why)}});
}

}  // namespace

std::string invocation_line(const InvocationRequest& request) {
  Json arguments = Json::parse(request.arguments_json, nullptr, /*allow_exceptions=*/false);
  // Arguments that are not JSON are shown as the text that came.
  if (arguments.is_discarded()) arguments = request.arguments_json;
  Json line = {{"resource_id", request.resource_id},
               {"action_key", request.action_key},
               {"arguments", std::move(arguments)},
               {"confirmation", confirmation_json(request.confirmation)},
               {"invocation_id", request.invocation_id},
               {"requester", request.requester}};
  // Texts come from peers: replace invalid UTF-8 rather than fail.
  return line.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Provider::Provider(ProviderScript script, const vorn::Clock& clock)
    : script_(std::move(script)), clock_(clock), last_invocation_(clock.now()) {}

PublishActions Provider::publish() const {
  PublishActions message;
  for (const ScriptedAction& a : script_.actions) {
    message.actions.push_back({script_.provider_key, a.app, a.record.resource_id,
                               a.record.action_key,
                               vorn_actions::door::record_to_json(a.record).dump()});
  }
  return message;
}

void Provider::on_message(const Message& message, std::vector<Message>& out,
                          std::vector<std::string>& lines) {
  if (const auto* request = std::get_if<InvocationRequest>(&message)) {
    lines.push_back(invocation_line(*request));
    on_invocation(*request, out);
  } else if (const auto* query = std::get_if<InvocationStatusQuery>(&message)) {
    // An id not in the map, say one already forgotten, is answered with an empty state instead of
    // silence.
    auto it = invocations_.find(query->invocation_id);
    out.push_back(InvocationStatus{query->invocation_id, it == invocations_.end()
                                                             ? std::nullopt
                                                             : std::optional(it->second.state)});
  }
}

void Provider::on_invocation(const InvocationRequest& request, std::vector<Message>& out) {
  // Recorded ahead of the checks, so even a refused invocation restarts the idle time that
  // run_provider measures.
  last_invocation_ = clock_.now();
  if (request.invocation_id.empty()) return refuse(request, "the invocation has no id", out);
  if (invocations_.contains(request.invocation_id)) {
    return refuse(request, "the invocation id is already in use", out);
  }
  const auto index = find(request.resource_id, request.action_key);
  if (!index) {
    return refuse(request,
                  "this provider does not offer " + request.resource_id + "#" + request.action_key,
                  out);
  }
  const ScriptedAction& action = script_.actions[*index];
  if (action.outcome == ScriptedOutcome::kRefuse) {
    return refuse(request, action.reason.value_or("refused"), out);
  }
  // Checked last because it may forget an older invocation; a request refused above costs no
  // remembered entry.
  if (!make_room()) return refuse(request, "the provider has too many invocations running", out);
  Invocation invocation{InvocationAdmitted{}, std::nullopt, *index};
  // Counted from arrival: with a delay of 250 ms, an invocation that came at T falls due at T +
  // 250 ms. Without a due time, tick and next_due pass a hanging one over.
  if (action.outcome != ScriptedOutcome::kHang) invocation.due = last_invocation_ + action.after;
  invocations_.emplace(request.invocation_id, std::move(invocation));
  order_.push_back(request.invocation_id);
  out.push_back(InvocationAnswer{request.invocation_id, InvocationState{InvocationAdmitted{}}});
}

void Provider::tick(std::vector<Message>& out) {
  const auto now = clock_.now();
  // Goes by arrival, not by due time: if A came first with 100 ms and B next with 10 ms, and both
  // are due at this tick, A is answered first.
  for (const std::string& id : order_) {
    Invocation& invocation = invocations_.at(id);
    if (!invocation.due || *invocation.due > now) continue;
    // Clearing the time keeps the answer from being sent again and lets make_room forget the
    // entry.
    invocation.due.reset();
    // The dereference relies on `due`: terminal_state is empty just for hang, which gets no due
    // time, and refuse, which is not stored.
    invocation.state = *terminal_state(script_.actions[invocation.action]);
    out.push_back(InvocationAnswer{id, invocation.state});
  }
}

std::optional<vorn::Clock::Instant> Provider::next_due() const {
  std::optional<vorn::Clock::Instant> next;
  for (const auto& [id, invocation] : invocations_) {
    if (invocation.due && (!next || *invocation.due < *next)) next = invocation.due;
  }
  return next;
}

std::optional<size_t> Provider::find(const std::string& resource_id,
                                     const std::string& action_key) const {
  for (size_t i = 0; i < script_.actions.size(); ++i) {
    const auto& record = script_.actions[i].record;
    // The first match wins; parse_provider_script refuses scripts that list the same pair twice.
    if (record.resource_id == resource_id && record.action_key == action_key) return i;
  }
  return std::nullopt;
}

bool Provider::make_room() {
  if (invocations_.size() < kRememberedInvocations) return true;
  // A settled (or hanging) invocation only serves status queries: forget the oldest.
  auto oldest = std::find_if(order_.begin(), order_.end(),
                             [&](const std::string& id) { return !invocations_.at(id).due; });
  if (oldest == order_.end()) return false;
  // The map entry goes first, because `oldest` points at the id inside the deque and is invalid
  // once that is erased.
  invocations_.erase(*oldest);
  order_.erase(oldest);
  return true;
}

}  // namespace vorn_room
