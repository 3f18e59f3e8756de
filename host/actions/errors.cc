/*
 * Turns the facts of a refusal into one display sentence and wraps it in a vorn::Error. The
 * constructors share no state, so they can be called in any order. The family a constructor
 * belongs to is not recorded in what it returns: once built, an ArgError and a DoorError differ
 * only in their wording. Names and details go into the text exactly as passed, so keeping a secret
 * value out of it is up to the caller.
 */
#include "host/actions/errors.h"

#include <fmt/format.h>

namespace vorn_actions {

vorn::Error ArgError::not_an_object() { return vorn::Error("the arguments must be a JSON object"); }
vorn::Error ArgError::missing(std::string_view name) {
  return vorn::Error(fmt::format("missing required argument `{}`", name));
}
vorn::Error ArgError::unknown(std::string_view name) {
  return vorn::Error(fmt::format("unknown argument `{}`", name));
}
// Takes a worded subject and adds no backticks of its own, unlike missing() and unknown(), which
// quote a bare name. Callers pass the result of subject() for an argument.
vorn::Error ArgError::must_be(std::string_view subject, std::string_view expected) {
  return vorn::Error(fmt::format("{} must be {}", subject, expected));
}
// The name is bare and gets quoted here, while the choices arrive as one text already joined by
// the caller, such as "red, green".
vorn::Error ArgError::not_a_choice(std::string_view name, std::string_view choices) {
  return vorn::Error(fmt::format("argument `{}` must be one of {}", name, choices));
}
vorn::Error ArgError::unusable_schema(std::string_view subject, std::string_view why) {
  return vorn::Error(fmt::format("{} cannot be checked because {}", subject, why));
}
std::string ArgError::subject(std::string_view name) { return fmt::format("argument `{}`", name); }

vorn::Error ActionError::decode(std::string_view operation_type, std::string_view reader_message) {
  return vorn::Error(
      fmt::format("the {} payload does not decode: {}", operation_type, reader_message));
}
vorn::Error ActionError::unknown_operation_type(std::string_view operation_type) {
  return vorn::Error(fmt::format("no application here decodes `{}` actions", operation_type));
}
vorn::Error ActionError::text(std::string message) { return vorn::Error(std::move(message)); }

vorn::Error DoorError::no_resource(std::string_view resource_id) {
  return vorn::Error(fmt::format("there is no resource `{}` here", resource_id));
}
vorn::Error DoorError::no_action(std::string_view resource_id, std::string_view action_key) {
  return vorn::Error(fmt::format("resource `{}` has no action `{}`", resource_id, action_key));
}
vorn::Error DoorError::unavailable(std::string_view action_key, std::string_view detail) {
  // Without a detail the sentence ends at "unavailable", so no dangling colon is shown.
  if (detail.empty()) return vorn::Error(fmt::format("action `{}` is unavailable", action_key));
  return vorn::Error(fmt::format("action `{}` is unavailable: {}", action_key, detail));
}
vorn::Error DoorError::needs_confirmation(std::string_view action_key) {
  return vorn::Error(fmt::format("action `{}` requires explicit confirmation", action_key));
}
vorn::Error DoorError::takes_no_confirmation(std::string_view action_key) {
  return vorn::Error(fmt::format("action `{}` does not ask for confirmation", action_key));
}
vorn::Error DoorError::application_only(std::string_view action_key) {
  return vorn::Error(
      fmt::format("action `{}` can only be carried out by its application", action_key));
}
// Hands over the message alone, with no wording of the door's own around it.
vorn::Error DoorError::from(const vorn::Error& cause) { return vorn::Error(cause.message()); }
vorn::Error DoorError::text(std::string message) { return vorn::Error(std::move(message)); }

vorn::Error ActionHostError::unknown_provider(std::string_view provider_key) {
  return vorn::Error(fmt::format("no provider `{}` publishes actions in this room", provider_key));
}
// The sentence names the action before the resource, the reverse of the parameter order. Both are
// string views, so swapped arguments would still compile and show up only as a misleading text.
vorn::Error ActionHostError::unknown_action(std::string_view resource_id,
                                            std::string_view action_key) {
  return vorn::Error(
      fmt::format("the room publishes no action `{}` on `{}`", action_key, resource_id));
}
vorn::Error ActionHostError::not_permitted(std::string_view action_key) {
  return vorn::Error(fmt::format("you are not permitted to perform `{}`", action_key));
}
vorn::Error ActionHostError::provider_left() {
  return vorn::Error("the provider of that action has left the room");
}
vorn::Error ActionHostError::text(std::string message) { return vorn::Error(std::move(message)); }

}  // namespace vorn_actions
