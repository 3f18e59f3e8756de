/*
 * Checks a provider script from the outside in and turns it into a ProviderScript: size, JSON
 * syntax, the top-level object, then one action after another. The readers take a JSON value and
 * `where`, the path to it, so an error can name a place such as `actions[2].after_ms`. The first
 * error ends the parse and no partial script is returned. Absent members reach the readers as null
 * through member(), which leaves the reader to choose between a default and an error.
 * terminal_state works later, on an action already parsed.
 */
#include "tools/room/provider_script.h"

#include <set>
#include <utility>

#include "host/actions/json.h"
#include "host/actions/record_json.h"

namespace vorn_room {
namespace {

using vorn_actions::Json;

constexpr std::pair<std::string_view, ScriptedOutcome> kOutcomes[] = {
    {"complete", ScriptedOutcome::kComplete},
    {"fail", ScriptedOutcome::kFail},
    {"cancel", ScriptedOutcome::kCancel},
    {"hang", ScriptedOutcome::kHang},
    {"refuse", ScriptedOutcome::kRefuse}};

vorn::Error bad(const std::string& where, const std::string& what) {
  return vorn::Error(where + " must be " + what);
}

// Expects an object, which the callers check first. The first key outside `known` ends the scan
// and is named in the error.
vorn::Status only_members(const Json& obj, std::initializer_list<std::string_view> known,
                          const std::string& where) {
  for (const auto& [key, value] : obj.items()) {
    bool found = false;
    for (std::string_view k : known) found = found || k == key;
    if (!found) return vorn::Error(where + " has an unknown member `" + key + "`");
  }
  return {};
}

// Names match exactly, so `Complete` is refused. An absent outcome arrives as null and gets the
// same error, which makes the member required although ScriptedAction has a default.
vorn::Result<ScriptedOutcome> outcome_of(const Json& j, const std::string& where) {
  if (j.is_string()) {
    for (const auto& [name, outcome] : kOutcomes) {
      if (j.get_ref<const std::string&>() == name) return outcome;
    }
  }
  return bad(where, "one of complete, fail, cancel, hang, refuse");
}

vorn::Result<std::chrono::milliseconds> after_of(const Json& j, const std::string& where) {
  if (j.is_null()) return std::chrono::milliseconds(0);
  // The type test comes first because get<int64_t>() throws on a text. 1.0 is a float and is
  // refused; an unsigned value too large for int64_t turns negative and fails the lower bound.
  // 86400000 passes, 86400001 does not.
  if (!j.is_number_integer() || j.get<int64_t>() < 0 || j.get<int64_t>() > kMaxAfterMs) {
    return bad(where, "a whole number of milliseconds from 0 to " + std::to_string(kMaxAfterMs));
  }
  return std::chrono::milliseconds(j.get<int64_t>());
}

vorn::Result<vorn_wire::ActionOutput> output_of(const Json& j, const std::string& where) {
  vorn_wire::ActionOutput output;
  if (j.is_null()) return output;
  if (!j.is_object()) return bad(where, "a JSON object");
  VORN_TRY(only_members(j, {"resources", "value"}, where));
  if (auto it = j.find("resources"); it != j.end()) {
    if (!it->is_array()) return bad(where + ".resources", "an array of texts");
    for (const Json& r : *it) {
      if (!r.is_string()) return bad(where + ".resources", "an array of texts");
      output.resources.push_back(r.get<std::string>());
    }
  }
  // An explicit null counts as absent. Other values are kept as compact JSON text: `{ "n": 1 }`
  // becomes `{"n":1}`.
  if (auto it = j.find("value"); it != j.end() && !it->is_null()) output.value_json = it->dump();
  return output;
}

// A text is accepted for any outcome, even an empty one; only fail and refuse insist on it. For
// the others a missing reason is a success that holds an empty optional.
vorn::Result<std::optional<std::string>> reason_of(const Json& j, ScriptedOutcome outcome,
                                                   const std::string& where) {
  if (j.is_string()) return std::optional(j.get<std::string>());
  if (!j.is_null()) return bad(where, "a text");
  if (outcome == ScriptedOutcome::kFail || outcome == ScriptedOutcome::kRefuse) {
    return bad(where, "given for a failing or refusing action");
  }
  return std::optional<std::string>();
}

// Gives a reference into `j` or to one shared null, so the result must not be kept longer than
// `j`. An absent member and an explicit null look the same to the caller.
const Json& member(const Json& j, const char* key) {
  static const Json kNull;
  auto it = j.find(key);
  return it == j.end() ? kNull : *it;
}

// How the action answers: outcome, delay, output and reason.
vorn::Status behaviour_of(const Json& j, const std::string& where, ScriptedAction& action) {
  VORN_ASSIGN_OR_RETURN(auto outcome, outcome_of(member(j, "outcome"), where + ".outcome"));
  action.outcome = outcome;
  VORN_ASSIGN_OR_RETURN(auto after, after_of(member(j, "after_ms"), where + ".after_ms"));
  action.after = after;
  VORN_ASSIGN_OR_RETURN(auto output, output_of(member(j, "output"), where + ".output"));
  action.output = std::move(output);
  // Read after the outcome, since that decides whether a missing reason is an error.
  VORN_ASSIGN_OR_RETURN(auto reason,
                        reason_of(member(j, "reason"), action.outcome, where + ".reason"));
  action.reason = std::move(reason);
  return {};
}

vorn::Result<ScriptedAction> action_of(const Json& j, const std::string& where) {
  if (!j.is_object()) return bad(where, "a JSON object");
  VORN_TRY(only_members(j, {"app", "record", "outcome", "after_ms", "output", "reason"}, where));
  ScriptedAction action;
  VORN_ASSIGN_OR_RETURN(auto record, vorn_actions::door::record_from_json(member(j, "record"))
                                         .context(where + ".record does not read"));
  action.record = std::move(record);
  const Json& app = member(j, "app");
  if (!app.is_null() && !app.is_string()) return bad(where + ".app", "a text");
  const std::string& id = action.record.resource_id;
  // The default is the resource id up to its first dot: `kitchen.oven.1` gives `kitchen`. Without
  // a dot, find() returns npos and substr keeps the whole id. This is why the record is read
  // before the app.
  action.app = app.is_string() ? app.get<std::string>() : id.substr(0, id.find('.'));
  VORN_TRY(behaviour_of(j, where, action));
  return action;
}

vorn::Result<std::vector<ScriptedAction>> actions_of(const Json& j) {
  // A missing list arrives as null and fails the array test, but an empty list passes.
  if (!j.is_array() || j.size() > kMaxScriptedActions) {
    return bad("actions",
               "an array of at most " + std::to_string(kMaxScriptedActions) + " actions");
  }
  std::vector<ScriptedAction> actions;
  std::set<std::pair<std::string, std::string>> seen;
  for (size_t i = 0; i < j.size(); ++i) {
    const std::string where = "actions[" + std::to_string(i) + "]";
    VORN_ASSIGN_OR_RETURN(auto action, action_of(j[i], where));
    // Provider looks actions up by resource id and action key, so the pair must be unique; a
    // different `app` does not make it so.
    if (!seen.emplace(action.record.resource_id, action.record.action_key).second) {
      return vorn::Error(where + " repeats the resource id and action key of an earlier action");
    }
    actions.push_back(std::move(action));
  }
  return actions;
}

}  // namespace

vorn::Result<ProviderScript> parse_provider_script(std::string_view text) {
  // Tested before parsing, so an oversized text costs no parse.
  if (text.size() > kMaxScriptBytes) {
    return vorn::Error("the file is larger than " + std::to_string(kMaxScriptBytes) + " bytes");
  }
  // With exceptions off, a syntax error comes back as a discarded value.
  Json j = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return vorn::Error("the file is not JSON");
  if (!j.is_object()) return bad("the file", "a JSON object");
  VORN_TRY(only_members(j, {"provider_key", "actions"}, "the file"));
  const Json& key = member(j, "provider_key");
  if (!key.is_string()) return bad("provider_key", "a text");
  VORN_ASSIGN_OR_RETURN(auto actions, actions_of(member(j, "actions")));
  return ProviderScript{key.get<std::string>(), std::move(actions)};
}

std::optional<vorn_wire::InvocationState> terminal_state(const ScriptedAction& action) {
  switch (action.outcome) {
    case ScriptedOutcome::kComplete:
      return vorn_wire::InvocationCompleted{action.output};
    case ScriptedOutcome::kFail:
      // The parser guarantees a reason for fail; the fallback serves an action built some other
      // way.
      return vorn_wire::InvocationFailed{action.reason.value_or("")};
    case ScriptedOutcome::kCancel:
      return vorn_wire::InvocationCancelled{action.reason};
    case ScriptedOutcome::kHang:
    case ScriptedOutcome::kRefuse:
      break;
  }
  return std::nullopt;
}

}  // namespace vorn_room
