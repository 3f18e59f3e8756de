// The action host's four error families. Each is a vorn::Error whose display text
// is one plain sentence (no trailing period) that callers show as it is, for
// example inside "I couldn't do that - {}". The families differ only in where
// they arise; the structs below are namespaces of constructors.
//
//   ArgError         an argument object that does not fit an action's parameters
//   ActionError      an action payload that does not decode, or cannot be applied
//   DoorError        a local invocation that the door refuses
//   ActionHostError  the room's action host refusing a brokered invocation
//
// A value of a `secret` parameter never appears in any of these texts.
#pragma once

#include <string>
#include <string_view>

#include "host/common/error.h"

namespace vorn_actions {

struct ArgError {
  static vorn::Error not_an_object();
  static vorn::Error missing(std::string_view name);
  static vorn::Error unknown(std::string_view name);
  // "{subject} must be {expected}", e.g. "argument `rows` must be an integer".
  static vorn::Error must_be(std::string_view subject, std::string_view expected);
  static vorn::Error not_a_choice(std::string_view name, std::string_view choices);
  static vorn::Error unusable_schema(std::string_view subject, std::string_view why);
  // "argument `x`", the subject of most argument sentences.
  static std::string subject(std::string_view name);
};

struct ActionError {
  // The payload of `operation_type` is not valid in its format.
  static vorn::Error decode(std::string_view operation_type, std::string_view reader_message);
  static vorn::Error unknown_operation_type(std::string_view operation_type);
  // An application's own sentence (a failed check, a stale target, ...).
  static vorn::Error text(std::string message);
};

struct DoorError {
  static vorn::Error no_resource(std::string_view resource_id);
  static vorn::Error no_action(std::string_view resource_id, std::string_view action_key);
  static vorn::Error unavailable(std::string_view action_key, std::string_view detail);
  static vorn::Error needs_confirmation(std::string_view action_key);
  static vorn::Error takes_no_confirmation(std::string_view action_key);
  static vorn::Error application_only(std::string_view action_key);
  // An ArgError, an ActionError or an encoder's rejection, keeping its sentence.
  static vorn::Error from(const vorn::Error& cause);
  static vorn::Error text(std::string message);
};

struct ActionHostError {
  static vorn::Error unknown_provider(std::string_view provider_key);
  static vorn::Error unknown_action(std::string_view resource_id, std::string_view action_key);
  static vorn::Error not_permitted(std::string_view action_key);
  static vorn::Error provider_left();
  static vorn::Error text(std::string message);
};

}  // namespace vorn_actions
