#include "host/actions/survey.h"

namespace vorn_actions::door {
namespace {

// Built from its members and moved in: default-constructing a record and then
// assigning every member writes each record twice, which shows at 50,000 records.
// (Braces, not emplace_back's parentheses: clang 14 has no parenthesised aggregate
// initialisation, and the fuzz build uses it.)
void add(std::vector<SurveyRecord>& records, const Resource& resource, const ActionSpec& spec) {
  const ContractFields& c = spec.contract_fields();
  records.push_back(SurveyRecord{resource.id(), spec.id(), resource.kind(), resource.label(),
                                 spec.label(), spec.description(), spec.availability(),
                                 spec.confirmation(), c.permission, c.risk, c.retry, c.reversible,
                                 c.execution, c.result, spec.param_list(), spec.input()});
}

}  // namespace

std::vector<SurveyRecord> survey(const std::vector<Resource>& resources) {
  size_t count = 0;
  resource::walk(resources, [&](const Resource& r) {
    count += r.actions().size();
    return true;
  });
  std::vector<SurveyRecord> records;
  records.reserve(count);
  resource::walk(resources, [&](const Resource& r) {
    for (const ActionSpec& spec : r.actions()) add(records, r, spec);
    return true;
  });
  return records;
}

}  // namespace vorn_actions::door
