/*
 * Builds the nodes of a resource tree and holds two rules for the actions on them: when an action
 * takes one input as a whole, and that it produces the operation type it declared.
 */
#include "host/actions/resource.h"

#include <fmt/format.h>

#include <utility>

namespace vorn_actions {

Resource::Resource(std::string id, std::string kind, std::string label)
    : id_(std::move(id)), kind_(std::move(kind)), label_(std::move(label)) {}

// Called on a temporary, this returns a new value moved out of it, so a chained expression does
// not leave a reference to a destroyed object.
Resource Resource::with_action(ActionSpec action) && {
  actions_.push_back(std::move(action));
  return std::move(*this);
}
Resource& Resource::with_action(ActionSpec action) & {
  actions_.push_back(std::move(action));
  return *this;
}
Resource Resource::with_child(Resource child) && {
  children_.push_back(std::move(child));
  return std::move(*this);
}
Resource& Resource::with_child(Resource child) & {
  children_.push_back(std::move(child));
  return *this;
}

namespace resource {

std::optional<ActionInput> derive_input(const std::vector<ActionParam>& params,
                                        const Encoder& encoder, std::string_view summary) {
  if (!encoder || params.size() != 1) return std::nullopt;
  const ActionParam& p = params.front();
  if (p.name() != "value" || !p.required() ||
      (p.kind() != ParamKind::kText && p.kind() != ParamKind::kResource)) {
    return std::nullopt;
  }
  // The description alone decides this. Another description still gives an input, but with an
  // empty kind and no produced content.
  bool content = p.description() == kContentHashDescription;
  return ActionInput{std::string(summary), content ? std::string(kContentKind) : std::string(),
                     content};
}

EncodedAction enforce_operation_type(EncodedAction encoded, std::string_view operation_type) {
  // A rejection passes whatever its type, so its own reason is not replaced by the mismatch
  // message.
  if (encoded.operation_type == operation_type || encoded.is_invalid_arguments()) return encoded;
  return EncodedAction::invalid_arguments(
      fmt::format("the action produced a `{}` action where `{}` was declared",
                  encoded.operation_type, operation_type));
}

}  // namespace resource
}  // namespace vorn_actions
