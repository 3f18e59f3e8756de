#include "host/actions/survey.h"

namespace vorn_actions::door {
namespace {

// Fills a fresh record in place: records are large, so a move per record shows.
void fill(SurveyRecord& r, const Resource& resource, const ActionSpec& spec) {
  r.resource_id = resource.id();
  r.action_key = spec.id();
  r.resource_kind = resource.kind();
  r.resource_label = resource.label();
  r.action_label = spec.label();
  r.description = spec.description();
  r.availability = spec.availability();
  r.confirmation = spec.confirmation();
  const ContractFields& c = spec.contract_fields();
  r.permission = c.permission;
  r.risk = c.risk;
  r.retry = c.retry;
  r.reversible = c.reversible;
  r.execution = c.execution;
  r.result = c.result;
  r.parameters = spec.params();
  r.input = spec.input();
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
    for (const ActionSpec& spec : r.actions()) fill(records.emplace_back(), r, spec);
    return true;
  });
  return records;
}

}  // namespace vorn_actions::door
