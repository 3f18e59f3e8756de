/*
 * Turns a SurveyRecord into JSON and reads one back, refusing bad input with a sentence that names
 * the field at fault. record_to_json builds the nested parts first and then assembles the object;
 * record_from_json reads the fields in a fixed order and returns the first error it meets. Both
 * directions share one convention: a variant without data is a bare string, and one with data is
 * an object whose single member is the variant's name. The spellings written in one half are
 * matched literally in the other, so they have to change together. Members that name no field are
 * ignored when reading a record or a parameter.
 */
#include "host/actions/record_json.h"

#include <fmt/format.h>

#include <array>
#include <utility>
#include <vector>

namespace vorn_actions::door {
namespace {

// `member` is the full path of the field, so a refusal reads, for example, "survey record: `input`
// must be null or a JSON object".
vorn::Error bad(std::string_view member, std::string_view what) {
  return vorn::Error(fmt::format("survey record: `{}` must be {}", member, what));
}

// `values` drives both the match and the list in the refusal. An enumerator left out of it can
// still be written by record_to_json, but is refused here when read back.
template <typename E, size_t N>
vorn::Result<E> enum_of(const Json& j, std::string_view member, const std::array<E, N>& values) {
  // The type is tested first because get_ref throws when the value is not a string.
  if (j.is_string()) {
    for (E v : values) {
      if (name(v) == j.get_ref<const std::string&>()) return v;
    }
  }
  // Reached by an unknown name as well as by a value that is no string, including the null that
  // member() gives for a missing field.
  std::vector<std::string_view> names;
  for (E v : values) names.push_back(name(v));
  return bad(member, fmt::format("one of {}", fmt::join(names, ", ")));
}

// An empty text is accepted; a missing member and one of another type get the same refusal. `path`
// is the prefix that leads to `key`, dot included: "input." and "kind" are reported as
// `input.kind`.
vorn::Result<std::string> text_of(const Json& obj, const char* key, std::string_view path) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return bad(fmt::format("{}{}", path, key), "a text");
  return it->get<std::string>();
}

// Takes JSON booleans alone, so 0, 1 and "true" are refused.
vorn::Result<bool> flag_of(const Json& obj, const char* key, std::string_view path) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_boolean())
    return bad(fmt::format("{}{}", path, key), "true or false");
  return it->get<bool>();
}

// The data object of an externally tagged variant `tag`, or null when `j` is not one.
const Json* tagged(const Json& j, const char* tag) {
  // Exactly one member is allowed, so a variant object that carries an extra key is refused rather
  // than partly read.
  if (!j.is_object() || j.size() != 1) return nullptr;
  auto it = j.find(tag);
  // The pointer leads into `j` and is valid just as long as `j` is.
  return it != j.end() && it->is_object() ? &*it : nullptr;
}

// Nesting depth, where the root counts as 1 and scalars count as a level:
// {"items":{"type":"string"}} has depth 3. The walk keeps its own stack instead of recursing, so
// deeply nested input cannot exhaust the call stack.
size_t depth_of(const Json& root) {
  size_t deepest = 0;
  std::vector<std::pair<const Json*, size_t>> pending{{&root, 1}};
  while (!pending.empty()) {
    // Copied, not bound by reference, because pop_back destroys the entry.
    auto [j, depth] = pending.back();
    pending.pop_back();
    deepest = std::max(deepest, depth);
    // Stops at the first value past the limit, so the result is then the limit plus one and not
    // the true depth. That is enough for param_of, which just compares it with the limit.
    if (depth > kMaxConstraintDepth) return depth;
    if (j->is_structured()) {
      for (const Json& child : *j) pending.emplace_back(&child, depth + 1);
    }
  }
  return deepest;
}

// The kinds param_of can recognise by name. A new ParamKind has to be added here, or parameters of
// that kind can be written but not read back.
constexpr std::array kKinds{ParamKind::kText,     ParamKind::kInteger,  ParamKind::kNumber,
                            ParamKind::kBoolean,  ParamKind::kObject,   ParamKind::kArray,
                            ParamKind::kResource, ParamKind::kDatetime, ParamKind::kSecret};

// Reads one entry of `parameters`. Name, description, required and kind must be present; choices
// and constraints may be missing or null, which leaves the parameter without them. Refusals say
// `parameters[]` and give no index.
vorn::Result<ActionParam> param_of(const Json& j) {
  if (!j.is_object()) return bad("parameters[]", "JSON objects");
  std::string name, description;
  bool required = false;
  VORN_ASSIGN_OR_RETURN(name, text_of(j, "name", "parameters[]."));
  VORN_ASSIGN_OR_RETURN(description, text_of(j, "description", "parameters[]."));
  VORN_ASSIGN_OR_RETURN(required, flag_of(j, "required", "parameters[]."));
  auto kind_it = j.find("kind");
  ParamKind kind = ParamKind::kText;
  // Needed apart from `kind`, whose starting value is itself a valid kind and could not show that
  // nothing matched.
  bool known = false;
  for (ParamKind k : kKinds) {
    if (kind_it != j.end() && kind_it->is_string() && kind_name(k) == kind_it->get<std::string>()) {
      kind = k, known = true;
    }
  }
  if (!known) return bad("parameters[].kind", "a parameter kind such as text or integer");
  ActionParam param(std::move(name), std::move(description), required, kind);
  if (auto it = j.find("choices"); it != j.end() && !it->is_null()) {
    // The size is checked before any text is copied, so an oversized list is refused without
    // building it.
    if (!it->is_array() || it->size() > kMaxChoices) {
      return bad("parameters[].choices", fmt::format("an array of at most {} texts", kMaxChoices));
    }
    std::vector<std::string> choices;
    for (const Json& c : *it) {
      if (!c.is_string()) return bad("parameters[].choices", "an array of texts");
      choices.push_back(c.get<std::string>());
    }
    param = param.with_choices(std::move(choices));
  }
  if (auto it = j.find("constraints"); it != j.end() && !it->is_null()) {
    // The constraints object itself is level 1 of the permitted depth. Its keywords are not
    // examined here.
    if (!it->is_object() || depth_of(*it) > kMaxConstraintDepth) {
      return bad("parameters[].constraints",
                 fmt::format("a JSON object nested at most {} deep", kMaxConstraintDepth));
    }
    param = param.with_schema(*it);
  }
  return param;
}

Json param_to_json(const ActionParam& p) {
  // An empty list is written as null, which param_of reads as having no choices.
  Json choices = p.choices().empty() ? Json(nullptr) : Json(p.choices());
  return {{"name", p.name()},
          {"description", p.description()},
          {"required", p.required()},
          {"kind", kind_name(p.kind())},
          {"choices", std::move(choices)},
          {"constraints", p.constraints() ? *p.constraints() : Json(nullptr)}};
}

// Builds the one-member object that tagged() takes apart.
Json tag(std::string_view variant, Json data) { return {{std::string(variant), std::move(data)}}; }

// A missing availability arrives as null, matches neither form and is refused, so a record cannot
// become available by omission.
vorn::Result<Availability> availability_of(const Json& j) {
  if (j == "Available") return Availability::yes();
  const Json* data = tagged(j, "Unavailable");
  if (!data) return bad("availability", "\"Available\" or {\"Unavailable\": {...}}");
  // The two texts are filled in below; if either read fails, the error is returned and this value
  // is discarded.
  Availability a = Availability::unavailable("", "");
  VORN_ASSIGN_OR_RETURN(a.reason, text_of(*data, "reason", "availability.Unavailable."));
  VORN_ASSIGN_OR_RETURN(a.detail, text_of(*data, "detail", "availability.Unavailable."));
  return a;
}

// The bare strings are tried before the object form. A bare "Phrase" is refused, because that
// variant needs its text.
vorn::Result<Confirmation> confirmation_of(const Json& j) {
  if (j == "None") return Confirmation::none();
  if (j == "Confirm") return Confirmation::confirm();
  const Json* data = tagged(j, "Phrase");
  if (!data) return bad("confirmation", "\"None\", \"Confirm\" or {\"Phrase\": {...}}");
  std::string phrase;
  VORN_ASSIGN_OR_RETURN(phrase, text_of(*data, "phrase", "confirmation.Phrase."));
  return Confirmation::exact_phrase(std::move(phrase));
}

// `cancellable` has no default: {"Background":{}} is refused with the path
// `execution.Background.cancellable`.
vorn::Result<Execution> execution_of(const Json& j) {
  if (j == "Immediate") return Execution::immediate();
  const Json* data = tagged(j, "Background");
  if (!data) return bad("execution", "\"Immediate\" or {\"Background\": {...}}");
  bool cancellable = false;
  VORN_ASSIGN_OR_RETURN(cancellable, flag_of(*data, "cancellable", "execution.Background."));
  return Execution::background(cancellable);
}

vorn::Result<ActionResult> result_of(const Json& j) {
  if (j == "None") return ActionResult::none();
  if (j == "Job") return ActionResult::job();
  const Json* data = tagged(j, "Resource");
  if (!data) return bad("result", "\"None\", \"Job\" or {\"Resource\": {...}}");
  std::string kind;
  // The JSON member is called `resource`, while the record keeps the value as resource_kind.
  VORN_ASSIGN_OR_RETURN(kind, text_of(*data, "resource", "result.Resource."));
  return ActionResult::resource(std::move(kind));
}

// Three outcomes: an empty optional for null, a filled one for an object, and an error for
// anything else. The optional is spelled out in the returns so that absence counts as success and
// not as a refusal.
vorn::Result<std::optional<ActionInput>> input_of(const Json& j) {
  if (j.is_null()) return std::optional<ActionInput>();
  if (!j.is_object()) return bad("input", "null or a JSON object");
  ActionInput input;
  VORN_ASSIGN_OR_RETURN(input.description, text_of(j, "description", "input."));
  VORN_ASSIGN_OR_RETURN(input.kind, text_of(j, "kind", "input."));
  VORN_ASSIGN_OR_RETURN(input.produced_content, flag_of(j, "produced_content", "input."));
  return std::optional<ActionInput>(std::move(input));
}

// Lets a missing member be handled as an explicit null. Fields that allow null then read as
// absent, and the others are refused by their own type check.
const Json& member(const Json& j, const char* key) {
  // Static, so the returned reference stays valid after the call; record_from_json holds such a
  // reference while it loops over the parameters.
  static const Json kNull;
  auto it = j.find(key);
  return it == j.end() ? kNull : *it;
}

}  // namespace

// Absent optionals are written as null rather than left out, so the object has the same members
// for every record.
Json record_to_json(const SurveyRecord& r) {
  Json params = Json::array();
  for (const ActionParam& p : r.parameters) params.push_back(param_to_json(p));
  Json availability = r.availability.available
                          ? Json("Available")
                          : tag("Unavailable", {{"reason", r.availability.reason},
                                                {"detail", r.availability.detail}});
  Json confirmation = r.confirmation.kind == Confirmation::Kind::kPhrase
                          ? tag("Phrase", {{"phrase", r.confirmation.phrase}})
                          : Json(name(r.confirmation.kind));
  Json execution = r.execution.kind == Execution::Kind::kBackground
                       ? tag("Background", {{"cancellable", r.execution.cancellable}})
                       : Json("Immediate");
  Json result = r.result.kind == ActionResult::Kind::kResource
                    ? tag("Resource", {{"resource", r.result.resource_kind}})
                    : Json(name(r.result.kind));
  Json input = nullptr;
  if (r.input) {
    input = {{"description", r.input->description},
             {"kind", r.input->kind},
             {"produced_content", r.input->produced_content}};
  }
  return {{"resource_id", r.resource_id},
          {"action_key", r.action_key},
          {"resource_kind", r.resource_kind},
          {"resource_label", r.resource_label},
          {"action_label", r.action_label},
          {"description", r.description ? Json(*r.description) : Json(nullptr)},
          {"availability", std::move(availability)},
          {"confirmation", std::move(confirmation)},
          {"permission", name(r.permission)},
          {"risk", name(r.risk)},
          {"retry", name(r.retry)},
          {"reversible", r.reversible},
          {"execution", std::move(execution)},
          {"result", std::move(result)},
          {"parameters", std::move(params)},
          {"input", std::move(input)}};
}

// Fails on the first bad field, so the order of the reads decides which one is reported when
// several are wrong. The partly filled record is then dropped and the caller gets just the error.
vorn::Result<SurveyRecord> record_from_json(const Json& j) {
  if (!j.is_object()) return vorn::Error("survey record: must be a JSON object");
  SurveyRecord r;
  VORN_ASSIGN_OR_RETURN(r.resource_id, text_of(j, "resource_id", ""));
  VORN_ASSIGN_OR_RETURN(r.action_key, text_of(j, "action_key", ""));
  VORN_ASSIGN_OR_RETURN(r.resource_kind, text_of(j, "resource_kind", ""));
  VORN_ASSIGN_OR_RETURN(r.resource_label, text_of(j, "resource_label", ""));
  VORN_ASSIGN_OR_RETURN(r.action_label, text_of(j, "action_label", ""));
  // A missing description and a null one both leave the optional empty, while "" is kept as a
  // present, empty text.
  if (const Json& d = member(j, "description"); !d.is_null()) {
    if (!d.is_string()) return bad("description", "null or a text");
    r.description = d.get<std::string>();
  }
  VORN_ASSIGN_OR_RETURN(r.availability, availability_of(member(j, "availability")));
  VORN_ASSIGN_OR_RETURN(r.confirmation, confirmation_of(member(j, "confirmation")));
  // The lists here and below are the accepted values, in the order the refusal shows them.
  VORN_ASSIGN_OR_RETURN(r.permission, enum_of(member(j, "permission"), "permission",
                                              std::array{Permission::kNone, Permission::kRead,
                                                         Permission::kComment, Permission::kWrite,
                                                         Permission::kInvite, Permission::kAdmin}));
  VORN_ASSIGN_OR_RETURN(r.risk, enum_of(member(j, "risk"), "risk",
                                        std::array{Risk::kNone, Risk::kLow, Risk::kDestructive,
                                                   Risk::kPrivileged, Risk::kSensitive}));
  VORN_ASSIGN_OR_RETURN(
      r.retry,
      enum_of(member(j, "retry"), "retry",
              std::array{Retry::kIdempotent, Retry::kRetryWithInvocationId, Retry::kAtMostOnce}));
  VORN_ASSIGN_OR_RETURN(r.reversible, flag_of(j, "reversible", ""));
  VORN_ASSIGN_OR_RETURN(r.execution, execution_of(member(j, "execution")));
  VORN_ASSIGN_OR_RETURN(r.result, result_of(member(j, "result")));
  const Json& params = member(j, "parameters");
  // A missing list is refused like any other value that is no array; a record without parameters
  // has to say []. The count is checked before any entry is read.
  if (!params.is_array() || params.size() > kMaxParameters) {
    return bad("parameters", fmt::format("an array of at most {} parameters", kMaxParameters));
  }
  for (const Json& p : params) {
    // The macro assigns to an existing variable, so one is built with filler arguments and then
    // overwritten.
    ActionParam param("", "", false, ParamKind::kText);
    VORN_ASSIGN_OR_RETURN(param, param_of(p));
    r.parameters.push_back(std::move(param));
  }
  VORN_ASSIGN_OR_RETURN(r.input, input_of(member(j, "input")));
  return r;
}

}  // namespace vorn_actions::door
