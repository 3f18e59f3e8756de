/*
 * Builds an action from parts that copies share and keeps the values computed from those parts in
 * step. The constructor and with_encoder compute the input, while each marker builder changes its
 * marker through own() and then has derive_fields recompute the contract fields. The encoder is
 * held apart from the parts, so replacing it need not copy them. encode runs that encoder and
 * checks the operation type last.
 */
#include "host/actions/spec.h"

#include <utility>

#include "host/actions/resource.h"

namespace vorn_actions {

ActionSpec::ActionSpec(std::string id, std::string label, std::string argument_summary,
                       std::vector<ActionParam> params, std::string operation_type, Encoder encoder)
    : parts_(std::make_shared<Parts>()) {
  Parts& p = *parts_;
  p.id = std::move(id);
  p.label = std::move(label);
  p.argument_summary = std::move(argument_summary);
  p.params = std::move(params);
  p.operation_type = std::move(operation_type);
  // Must precede the move of the encoder below, and reads p's members because the constructor's
  // other arguments are already moved from.
  p.input = resource::derive_input(p.params, encoder, p.argument_summary);
  encoder_ = std::make_shared<const Encoder>(std::move(encoder));
}

ActionSpec ActionSpec::with_encoder(Encoder encoder) const {
  ActionSpec like = *this;
  const bool had = encoder_ && *encoder_;
  like.encoder_ = std::make_shared<const Encoder>(std::move(encoder));
  // Only a change between having and lacking an encoder recomputes the input; swapping one working
  // encoder for another leaves the parts shared.
  if (had != static_cast<bool>(*like.encoder_)) {
    Parts& p = like.own();
    p.input = resource::derive_input(p.params, *like.encoder_, p.argument_summary);
  }
  return like;
}

ActionSpec::Parts& ActionSpec::own() {
  if (parts_.use_count() > 1) parts_ = std::make_shared<Parts>(*parts_);
  return *parts_;
}

void ActionSpec::derive_fields() {
  Parts& p = own();
  // All four markers are read afresh each time, so a later builder cannot lose what an earlier one
  // set.
  p.fields = derive_contract_fields(p.destructive, p.contract, p.execution, p.returns);
}

EncodedAction ActionSpec::encode(const params::ActionArgs& args) const {
  const Parts& p = *parts_;
  // Calling an empty std::function would throw, so a missing encoder becomes a rejection.
  if (!encoder_ || !*encoder_)
    return EncodedAction::invalid_arguments("the action `" + p.id + "` has no encoder");
  // The operation type is enforced here rather than by wrapping the encoder: a
  // large tree builds thousands of specs and invokes few of them.
  EncodedAction encoded = (*encoder_)(args);
  if (p.operation_type.empty()) return encoded;
  return resource::enforce_operation_type(std::move(encoded), p.operation_type);
}

ActionSpec& ActionSpec::destructive() & {
  own().destructive = true;
  derive_fields();
  return *this;
}
ActionSpec& ActionSpec::execution(Execution value) & {
  own().execution = value;
  derive_fields();
  return *this;
}
ActionSpec& ActionSpec::returns(ActionResult value) & {
  own().returns = std::move(value);
  derive_fields();
  return *this;
}
ActionSpec& ActionSpec::with_contract(ActionContract value) & {
  own().contract = std::move(value);
  derive_fields();
  return *this;
}
ActionSpec& ActionSpec::with_confirmation(Confirmation value) & {
  own().confirmation = std::move(value);
  return *this;
}
ActionSpec& ActionSpec::with_description(std::string text) & {
  own().description = std::move(text);
  return *this;
}
ActionSpec& ActionSpec::with_availability(Availability value) & {
  own().availability = std::move(value);
  return *this;
}

// *this is an lvalue here, so the call picks the & overload and does not recurse. Moving the
// result matters: a copy would leave the temporary holding the parts too, and the next builder in
// a chain would duplicate them.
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
