/*
 * Builds an action's description and runs its encoder. The constructor moves its arguments into
 * members and works out the action's input from them; the setters then adjust the spec. A setter
 * that changes an input of the contract derivation recomputes fields_ at once, so
 * contract_fields() only has to return it and different markers can be set in either order.
 */
#include "host/actions/spec.h"

#include <utility>

#include "host/actions/resource.h"

namespace vorn_actions {

ActionSpec::ActionSpec(std::string id, std::string label, std::string argument_summary,
                       std::vector<ActionParam> params, std::string operation_type, Encoder encoder)
    : id_(std::move(id)),
      label_(std::move(label)),
      argument_summary_(std::move(argument_summary)),
      params_(std::move(params)),
      operation_type_(std::move(operation_type)) {
  // This must come before the move below, which leaves `encoder` unspecified. The members are
  // passed because the constructor parameters behind them have already been moved from.
  input_ = resource::derive_input(params_, encoder, argument_summary_);
  // An empty function leaves encoder_ null, which encode() reports as invalid arguments instead of
  // calling it.
  if (encoder) encoder_ = std::make_shared<const Encoder>(std::move(encoder));
}

// A setter that changes destructive_, contract_, execution_ or returns_ must end with this call.
// The constructor does not make it, so the defaults of ContractFields have to describe a plain
// document edit.
void ActionSpec::derive_fields() {
  fields_ = derive_contract_fields(destructive_, contract_, execution_, returns_);
}

EncodedAction ActionSpec::encode(const params::ActionArgs& args) const {
  if (!encoder_) return EncodedAction::invalid_arguments("the action `" + id_ + "` has no encoder");
  // The operation type is enforced here rather than by wrapping the encoder: a
  // large tree builds thousands of specs and invokes few of them.
  EncodedAction encoded = (*encoder_)(args);
  // With no operation type declared there is nothing to compare, so the encoding is returned as it
  // came.
  if (operation_type_.empty()) return encoded;
  return resource::enforce_operation_type(std::move(encoded), operation_type_);
}

ActionSpec& ActionSpec::destructive() & {
  destructive_ = true;
  derive_fields();
  return *this;
}
ActionSpec& ActionSpec::execution(Execution value) & {
  execution_ = value;
  derive_fields();
  return *this;
}
ActionSpec& ActionSpec::returns(ActionResult value) & {
  returns_ = std::move(value);
  derive_fields();
  return *this;
}
ActionSpec& ActionSpec::with_contract(ActionContract value) & {
  contract_ = std::move(value);
  derive_fields();
  return *this;
}
// The confirmation, like the description and availability below, is no input of the contract
// derivation, so fields_ stays valid.
ActionSpec& ActionSpec::with_confirmation(Confirmation value) & {
  confirmation_ = std::move(value);
  return *this;
}
ActionSpec& ActionSpec::with_description(std::string text) & {
  description_ = std::move(text);
  return *this;
}
ActionSpec& ActionSpec::with_availability(Availability value) & {
  availability_ = std::move(value);
  return *this;
}

// Inside an rvalue overload *this is still an lvalue, so the inner call picks the & overload and
// does not recurse. Returning by value keeps a chain on a temporary from yielding a dangling
// reference.
ActionSpec ActionSpec::destructive() && { return std::move(destructive()); }
ActionSpec ActionSpec::execution(Execution v) && { return std::move(execution(v)); }
ActionSpec ActionSpec::returns(ActionResult v) && { return std::move(returns(std::move(v))); }
ActionSpec ActionSpec::with_contract(ActionContract v) && {
  return std::move(with_contract(std::move(v)));
}
ActionSpec ActionSpec::with_confirmation(Confirmation v) && {
  return std::move(with_confirmation(std::move(v)));
}
ActionSpec ActionSpec::with_description(std::string v) && {
  return std::move(with_description(std::move(v)));
}
ActionSpec ActionSpec::with_availability(Availability v) && {
  return std::move(with_availability(std::move(v)));
}

}  // namespace vorn_actions
