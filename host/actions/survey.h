// door::survey: the catalogue records of one application's resource trees, one
// per exported action. Each tree is walked depth first: a resource's actions in
// order, then each child's subtree in order. The records are values that do not
// refer to the resources.
//
// How an action's markers (spec.h) become the contract fields of its record. The
// first matching row gives the base; the later rows then adjust it:
//
//   marker                       permission  risk         retry                  reversible
//   execution                      result no contract (document edit)  Write       Low AtMostOnce
//   true        Immediate                      None contract kPresentation       Read        None
//   Idempotent             true        Immediate                      None contract kLocalJob Read
//   Low          RetryWithInvocationId  false       Background{cancellable: true}  Job contract
//   kLocalOperation     Read        Low          AtMostOnce             false       Immediate None
//   then: writes_shared_state    Write       -            -                      -           - -
//   then: a facet "privacy-sensitive", "sensitive-path" or "biometric"
//                                -           Sensitive    -                      -           - -
//   then: destructive()          >= Write    Destructive  AtMostOnce             false       - -
//   then: execution(e)           -           -            -                      -           e -
//   then: returns(r)             -           -            -                      -           - r
//
// The confirmation is the spec's own policy (None unless with_confirmation gave
// one); no marker implies a confirmation, so destructive actions are reported
// with policy None unless their application asks for more. Because every field
// follows from the markers alone, every action built for one operation gets the
// same contract.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/actions/contract.h"
#include "host/actions/param.h"
#include "host/actions/resource.h"
#include "host/actions/spec.h"

namespace vorn_actions::door {

struct SurveyRecord {
  std::string resource_id;
  std::string action_key;
  std::string resource_kind;
  std::string resource_label;
  std::string action_label;
  std::optional<std::string> description;
  Availability availability;
  Confirmation confirmation;
  Permission permission = Permission::kWrite;
  Risk risk = Risk::kLow;
  Retry retry = Retry::kAtMostOnce;
  bool reversible = true;
  Execution execution;
  ActionResult result;
  std::vector<ActionParam> parameters;  // with kinds, choices and constraints (schemas)
  std::optional<ActionInput> input;

  // Takes content produced by an earlier step rather than words.
  bool consumes_content() const { return input && input->produced_content; }
};

// The contract fields of the table above, written into `record`.
void derive_contract(const ActionSpec& spec, SurveyRecord& record);

std::vector<SurveyRecord> survey(const std::vector<Resource>& resources);

}  // namespace vorn_actions::door
