// EncodedAction: what an action's encoder produces from bound arguments, an
// operation type naming the application's action format and the payload text in
// that format. The registry (registry.h) turns it back into an appliable action.
//
// A rejected argument set is not an error value but an encoded action of the
// type kInvalidArguments whose payload is the message for the person or model
// that supplied the arguments; the door refuses it with that message.
#pragma once

#include <string>
#include <string_view>

namespace vorn_actions {

inline constexpr std::string_view kInvalidArguments = "vorn.invalid_arguments";

struct EncodedAction {
  std::string operation_type;
  std::string payload;

  // The rejection of an argument set, carrying `message` as its payload.
  static EncodedAction invalid_arguments(std::string message) {
    return {std::string(kInvalidArguments), std::move(message)};
  }
  bool is_invalid_arguments() const { return operation_type == kInvalidArguments; }

  friend bool operator==(const EncodedAction&, const EncodedAction&) = default;
};

}  // namespace vorn_actions
