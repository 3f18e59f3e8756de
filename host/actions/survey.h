// door::survey: the catalogue records of one application's resource trees, one
// per exported action. Each tree is walked depth first: a resource's actions in
// order, then each child's subtree in order. The records are values that do not
// refer to the resources.
//
// The contract fields of a record follow from the action's markers by the table
// in contract.h; the confirmation is the ActionSpec's own policy.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/actions/contract.h"
#include "host/actions/param.h"
#include "host/actions/resource.h"
#include "host/actions/spec.h"

namespace vorn_actions::door {

// survey() builds a record by listing its members in the order declared here.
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
  ParamList
      parameters;  // with kinds, choices and constraints (schemas); shared with the ActionSpec
  std::optional<ActionInput> input;

  // Takes content produced by an earlier step rather than words.
  bool consumes_content() const { return input && input->produced_content; }
};

std::vector<SurveyRecord> survey(const std::vector<Resource>& resources);

// The record survey() lists for `action` on `resource`.
SurveyRecord survey_record(const Resource& resource, const ActionSpec& action);
// How many records survey() lists.
size_t survey_size(const std::vector<Resource>& resources);

// The record survey() would list for action `action_key` of resource `resource_id`: the
// first such pair in survey order. None when the trees have no such action.
std::optional<SurveyRecord> survey_one(const std::vector<Resource>& resources,
                                       std::string_view resource_id, std::string_view action_key);

}  // namespace vorn_actions::door
