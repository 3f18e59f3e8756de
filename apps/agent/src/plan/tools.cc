/*
 * Builds the JSON definitions of the four tools offered to the model and routes a tool call by
 * name to the listing functions. The set of returned ids links the two halves: the listing calls
 * are handed it along with the room, and tool_definitions copies its current content into the enum
 * of ids that `plan` may name. The definitions are a snapshot, so they have to be built again
 * after the set grows before the schema admits the new ids.
 */
#include "apps/agent/src/plan/tools.h"

namespace vorn_agent {
namespace {

using vorn_actions::Json;

Json string_property(std::string_view description) {
  Json p = Json::object();
  p["type"] = "string";
  p["description"] = description;
  return p;
}

// Takes the description as an owned string because plan_tool puts its own together at run time,
// with the step cap in it.
Json tool(std::string_view name, std::string description, Json input_schema) {
  Json t = Json::object();
  t["name"] = name;
  t["description"] = std::move(description);
  t["input_schema"] = std::move(input_schema);
  return t;
}

// Leaves `required` and `additionalProperties` to the caller. In JSON Schema a property not listed
// as required is optional, so a tool that sets no `required` accepts an empty object.
Json object_schema(Json properties) {
  Json s = Json::object();
  s["type"] = "object";
  s["properties"] = std::move(properties);
  return s;
}

Json list_applications_tool() {
  Json schema = object_schema(Json::object());
  // With no properties declared and no others allowed, {} is the only input that fits.
  schema["additionalProperties"] = false;
  return tool("list_applications",
              "Every application in this room. Says which are open and which are not, and how "
              "many operations each is exporting right now. An application exporting nothing has "
              "nothing open in it yet \u2014 opening it onto something is an ordinary step, and "
              "what it does is put that application's own operations on the list. Call this "
              "first when the request might involve an application you have not seen.",
              std::move(schema));
}

Json list_operations_tool() {
  Json properties = Json::object();
  properties["application"] =
      string_property("One application's namespace, as `list_applications` gives it.");
  properties["resource"] =
      string_property("One resource id, for everything that may be done to that one thing.");
  properties["kind"] = string_property(
      "A resource kind, for everything that may be done to that kind of thing in any "
      "application.");
  properties["search"] =
      string_property("Words to match against the applications' own labels and descriptions.");
  // No `required` is set, so the four filters may be given in any combination or left out
  // altogether, as the description promises.
  Json schema = object_schema(std::move(properties));
  schema["additionalProperties"] = false;
  return tool("list_operations",
              "What can be done in this room, right now. Every filter is optional and they "
              "combine; with none of them you get everything, capped. Use `kind` to ask what may "
              "be done to a kind of thing in any application at all (`files.entry`, "
              "`word_processor.section`), `resource` for one named thing, `application` for one "
              "application, and `search` to match the applications' own words. The ids that come "
              "back are the only ones `plan` will accept.",
              std::move(schema));
}

Json describe_operation_tool() {
  Json properties = Json::object();
  properties["operation"] = string_property("The id of an operation a listing returned.");
  Json schema = object_schema(std::move(properties));
  schema["required"] = Json::array({"operation"});
  schema["additionalProperties"] = false;
  return tool("describe_operation",
              "One operation in full: what the application says it does, what it does it to, "
              "whether performing it needs an argument, and \u2014 when it does \u2014 the "
              "application's own prompt for that argument and its own example of one. Also what "
              "the publishing resource says about itself, which is where an application states a "
              "fact it has no operation to hang on. Call this before planning any operation that "
              "takes an argument \u2014 the example and the facts are what make the value "
              "computable rather than guessed.",
              std::move(schema));
}

Json plan_step_schema(const ReturnedIds& returned) {
  Json operation = Json::object();
  operation["type"] = "string";
  // The set is ordered byte-wise, so the same ids give the same enum whatever order they were
  // listed in. A conversation starts with "none" in the set, which leaves a valid choice even
  // before anything has been listed.
  operation["enum"] = Json(std::vector<std::string>(returned.begin(), returned.end()));
  operation["description"] =
      "The operation to perform, or \"none\" for a step whose operation cannot be named yet "
      "because the application that would export it is not open \u2014 that step is asked again "
      "after the open, against what that application then publishes.";
  // The object is left open, without properties of its own, because the parameter names depend on
  // the operation chosen. bind_step checks them later against the catalogue entry.
  Json arguments = Json::object();
  arguments["type"] = "object";
  // `confirm` and `confirmation_phrase` have to be spelled as bind_step expects them. It takes out
  // just those names, and a differently named one would be checked as a parameter of the
  // application.
  arguments["description"] =
      "The complete JSON argument object described by `describe_operation`, keyed by the "
      "application's parameter names. Use {} for a nullary operation. Values retain their "
      "declared JSON types; never stringify numbers, booleans, arrays, objects or null. When the "
      "descriptor's confirmation policy is Confirm, also include `confirm: true`; for Phrase "
      "include `confirmation_phrase` with the exact phrase. Those two names are invocation "
      "metadata, not app parameters.";
  Json properties = Json::object();
  properties["operation"] = std::move(operation);
  properties["arguments"] = std::move(arguments);
  Json item = object_schema(std::move(properties));
  item["required"] = Json::array({"operation", "arguments"});
  item["additionalProperties"] = false;
  return item;
}

Json plan_tool(const ReturnedIds& returned, size_t step_cap) {
  Json steps = Json::object();
  steps["type"] = "array";
  steps["items"] = plan_step_schema(returned);
  Json why = string_property("One short clause.");
  Json then = Json::object();
  // `then` may be null but not missing, since it is in the required list below. The model
  // therefore has to say outright whether part of the request is left over.
  then["anyOf"] = Json::array({Json{{"type", "string"}}, Json{{"type", "null"}}});
  then["description"] =
      "What the request still asks for that nothing you were shown can express yet, in the "
      "request's own words \u2014 the rest of the sentence, after the steps you named. Use it when "
      "opening an application is what would put the needed operation on the list, since that "
      "operation cannot be named until it is open. Null when the steps you named already do all "
      "of it.";
  Json properties = Json::object();
  properties["steps"] = std::move(steps);
  properties["why"] = std::move(why);
  properties["then"] = std::move(then);
  Json schema = object_schema(std::move(properties));
  // The schema asks for more than parse_plan insists on: a `why` that is a number, for example, is
  // read as empty and the plan is still accepted.
  schema["required"] = Json::array({"steps", "why", "then"});
  schema["additionalProperties"] = false;
  // The cap is stated only in the description, as the steps array has no maxItems. Enforcement
  // lies with parse_plan, which refuses 9 steps under a cap of 8, so both should be given the same
  // step_cap or the model is told a different limit from the one applied.
  return tool("plan",
              "The answer. The operations to perform, in the order the request asks for them "
              "\u2014 one for a request that asks for one thing, which is most of them, and at "
              "most " +
                  std::to_string(step_cap) +
                  ". Call this exactly once, when you know what to do. Every `operation` must be "
                  "an id a listing actually returned; nothing else can be named here.",
              std::move(schema));
}

}  // namespace

// Pass the same set that parse_plan will check the answer against; otherwise the enum could offer
// an id that is then refused as never returned.
Json tool_definitions(const ReturnedIds& returned, size_t step_cap) {
  return Json::array({list_applications_tool(), list_operations_tool(), describe_operation_tool(),
                      plan_tool(returned, step_cap)});
}

std::string run_tool(std::string_view name, const Json& input, const RoomView& room,
                     ReturnedIds& returned) {
  // The two listing tools get the set as well as the room, since the ids a listing shows are the
  // ones `plan` may name. describe_operation gets only its input and the room, so it cannot add to
  // the set.
  if (name == "list_applications") return list_applications(room, returned);
  if (name == "list_operations") return list_operations(input, room, returned);
  if (name == "describe_operation") return describe_operation(input, room);
  // An unknown name gets a sentence as its answer and not an error, so the caller has text to
  // return in every case. A call to `plan` would end here too: its input is meant for parse_plan,
  // not for this function.
  return "There is no tool called " + std::string(name) + ".";
}

}  // namespace vorn_agent
