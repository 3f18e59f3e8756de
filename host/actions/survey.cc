#include "host/actions/survey.h"

namespace vorn_actions::door {

// Built from its members and moved in: default-constructing a record and then
// assigning every member writes each record twice, which shows at 50,000 records.
// (Braces, not emplace_back's parentheses: clang 14 has no parenthesised aggregate
// initialisation, and the fuzz build uses it.)
SurveyRecord survey_record(const Resource& resource, const ActionSpec& action) {
  const ContractFields& c = action.contract_fields();
  return SurveyRecord{resource.id(),
                      action.id(),
                      resource.kind(),
                      resource.label(),
                      action.label(),
                      action.description(),
                      action.availability(),
                      action.confirmation(),
                      c.permission,
                      c.risk,
                      c.retry,
                      c.reversible,
                      c.execution,
                      c.result,
                      action.param_list(),
                      action.input()};
}

size_t survey_size(const std::vector<Resource>& resources) {
  size_t count = 0;
  resource::walk(resources, [&](const Resource& r) {
    count += r.actions().size();
    return true;
  });
  return count;
}

std::vector<SurveyRecord> survey(const std::vector<Resource>& resources) {
  std::vector<SurveyRecord> records;
  records.reserve(survey_size(resources));
  resource::walk(resources, [&](const Resource& r) {
    for (const ActionSpec& spec : r.actions()) records.push_back(survey_record(r, spec));
    return true;
  });
  return records;
}

std::optional<SurveyRecord> survey_one(const std::vector<Resource>& resources,
                                       std::string_view resource_id, std::string_view action_key) {
  std::optional<SurveyRecord> found;
  resource::walk(resources, [&](const Resource& r) {
    if (r.id() != resource_id) return true;
    for (const ActionSpec& spec : r.actions()) {
      if (spec.id() == action_key) {
        found = survey_record(r, spec);
        return false;
      }
    }
    return true;
  });
  return found;
}

}  // namespace vorn_actions::door
