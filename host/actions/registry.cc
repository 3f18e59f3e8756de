/*
 * Keeps decoders in a map keyed by operation type and turns encoded actions into appliable ones.
 * Decoders are added first; decoding then looks one up and passes it the payload.
 */
#include "host/actions/registry.h"

#include "host/actions/errors.h"

namespace vorn_actions::registry {

vorn::Status ActionRegistry::add(std::string operation_type, Decoder decoder) {
  // Refusing an empty function here lets decode call what it finds without testing it.
  if (operation_type.empty() || !decoder) {
    return vorn::Error("a decoder needs an operation type and a function");
  }
  if (handles(operation_type)) {
    return vorn::Error("operation type `" + operation_type + "` already has a decoder");
  }
  decoders_.emplace(std::move(operation_type), std::move(decoder));
  return {};
}

bool ActionRegistry::handles(std::string_view operation_type) const {
  return decoders_.find(operation_type) != decoders_.end();
}

vorn::Result<std::unique_ptr<AppliableAction>> ActionRegistry::decode(
    const EncodedAction& encoded) const {
  auto it = decoders_.find(encoded.operation_type);
  if (it == decoders_.end()) return ActionError::unknown_operation_type(encoded.operation_type);
  auto action = it->second(encoded.payload);
  // Success with a null pointer becomes an error, so callers may dereference a successful result.
  if (action.ok() && !*action) {
    return ActionError::decode(encoded.operation_type, "the decoder produced no action");
  }
  return action;
}

}  // namespace vorn_actions::registry
