// ActionSpec: one action an application exports on a resource: its key (id),
// label, argument summary, parameters, operation type and encoder, plus the
// markers from which the survey derives its contract (the table in contract.h):
//
//   destructive()        removes or overwrites something that cannot be restored
//   with_contract(c)     not a plain document edit; `c` says what kind of work
//   execution(e)         how it runs, overriding what the markers imply
//   returns(r)           what it produces, overriding what the markers imply
//   with_confirmation(c) the confirmation policy; None unless given
//
// The encoder turns bound arguments into an EncodedAction. An ActionSpec that declares
// an operation type passes every encoding through resource::enforce_operation_type,
// so an encoding of any other type (except a rejection) never leaves it.
//
// Builders come in two forms: on an rvalue they move and return the ActionSpec, on an
// lvalue they change it in place, so both `ActionSpec(...).destructive()` and
// `action.destructive();` read naturally. ActionSpec is a value whose parts (texts,
// parameters, markers) and encoder copies share: copying or moving one costs two
// reference counts, and a builder called on a shared copy gives that copy parts of its
// own first. `with_encoder` makes a like action that shares the parts, so that a tree
// of many (three for every table cell) holds one set of texts for all of them.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/actions/contract.h"
#include "host/actions/encoded.h"
#include "host/actions/param.h"
#include "host/actions/params.h"

namespace vorn_actions {

using Encoder = std::function<EncodedAction(const params::ActionArgs&)>;

// The input an action takes as a whole (see resource::derive_input).
struct ActionInput {
  std::string description;
  std::string kind;               // may be empty
  bool produced_content = false;  // takes content an earlier step produced
  friend bool operator==(const ActionInput&, const ActionInput&) = default;
};

class ActionSpec {
 public:
  ActionSpec(std::string id, std::string label, std::string argument_summary,
             std::vector<ActionParam> params, std::string operation_type, Encoder encoder);

  ActionSpec destructive() &&;
  ActionSpec& destructive() &;
  ActionSpec execution(Execution value) &&;
  ActionSpec& execution(Execution value) &;
  ActionSpec returns(ActionResult value) &&;
  ActionSpec& returns(ActionResult value) &;
  ActionSpec with_contract(ActionContract value) &&;
  ActionSpec& with_contract(ActionContract value) &;
  ActionSpec with_confirmation(Confirmation value) &&;
  ActionSpec& with_confirmation(Confirmation value) &;
  ActionSpec with_description(std::string text) &&;
  ActionSpec& with_description(std::string text) &;
  ActionSpec with_availability(Availability value) &&;
  ActionSpec& with_availability(Availability value) &;

  const std::string& id() const { return parts_->id; }
  const std::string& label() const { return parts_->label; }
  const std::string& argument_summary() const { return parts_->argument_summary; }
  const std::vector<ActionParam>& params() const { return parts_->params.vector(); }
  // The same parameters as a list that copies share (the survey records hold it).
  const ParamList& param_list() const { return parts_->params; }
  const std::string& operation_type() const { return parts_->operation_type; }
  const std::optional<std::string>& description() const { return parts_->description; }
  const Availability& availability() const { return parts_->availability; }
  const std::optional<ActionInput>& input() const { return parts_->input; }
  bool is_destructive() const { return parts_->destructive; }
  const std::optional<Execution>& execution_override() const { return parts_->execution; }
  const std::optional<ActionResult>& returns_override() const { return parts_->returns; }
  const std::optional<ActionContract>& contract() const { return parts_->contract; }
  const Confirmation& confirmation() const { return parts_->confirmation; }
  // The survey's contract fields, derived from the markers (contract.h).
  const ContractFields& contract_fields() const { return parts_->fields; }

  // Runs the encoder on bound arguments.
  EncodedAction encode(const params::ActionArgs& args) const;
  // This action (its key, texts, parameters and markers, shared) with another encoder.
  ActionSpec with_encoder(Encoder encoder) const;

 private:
  struct Parts {
    std::string id;
    std::string label;
    std::string argument_summary;
    ParamList params;
    std::string operation_type;
    std::optional<std::string> description;
    Availability availability;
    std::optional<ActionInput> input;
    bool destructive = false;
    std::optional<Execution> execution;
    std::optional<ActionResult> returns;
    std::optional<ActionContract> contract;
    Confirmation confirmation;
    ContractFields fields;
  };
  // Null only in a moved-from ActionSpec, which may only be assigned to or destroyed.
  std::shared_ptr<Parts> parts_;
  std::shared_ptr<const Encoder> encoder_;

  // The parts to change: this copy's own, made first while they are shared.
  Parts& own();
  void derive_fields();
};

}  // namespace vorn_actions
