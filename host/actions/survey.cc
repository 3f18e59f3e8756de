#include "host/actions/survey.h"

#include <algorithm>

namespace vorn_actions::door {
namespace {

bool has_sensitive_facet(const ActionContract& contract) {
  for (const std::string& facet : contract.facets) {
    if (facet == "privacy-sensitive" || facet == "sensitive-path" || facet == "biometric") {
      return true;
    }
  }
  return false;
}

void set_base(const std::optional<ActionContract>& contract, SurveyRecord& r) {
  using Effect = ActionContract::Effect;
  r.execution = Execution::immediate();
  r.result = ActionResult::none();
  if (!contract) {
    r.permission = Permission::kWrite, r.risk = Risk::kLow, r.retry = Retry::kAtMostOnce;
    r.reversible = true;
    return;
  }
  switch (contract->effect) {
    case Effect::kPresentation:
      r.permission = Permission::kRead, r.risk = Risk::kNone, r.retry = Retry::kIdempotent;
      r.reversible = true;
      return;
    case Effect::kLocalJob:
      r.permission = Permission::kRead, r.risk = Risk::kLow;
      r.retry = Retry::kRetryWithInvocationId, r.reversible = false;
      r.execution = Execution::background(true);
      r.result = ActionResult::job();
      return;
    case Effect::kLocalOperation:
      r.permission = Permission::kRead, r.risk = Risk::kLow, r.retry = Retry::kAtMostOnce;
      r.reversible = false;
      return;
  }
}

SurveyRecord record_of(const Resource& resource, const ActionSpec& spec) {
  SurveyRecord r;
  r.resource_id = resource.id();
  r.action_key = spec.id();
  r.resource_kind = resource.kind();
  r.resource_label = resource.label();
  r.action_label = spec.label();
  r.description = spec.description();
  r.availability = spec.availability();
  r.confirmation = spec.confirmation();
  derive_contract(spec, r);
  r.parameters = spec.params();
  r.input = spec.input();
  return r;
}

}  // namespace

void derive_contract(const ActionSpec& spec, SurveyRecord& r) {
  set_base(spec.contract(), r);
  if (spec.contract() && spec.contract()->writes_shared_state) r.permission = Permission::kWrite;
  if (spec.contract() && has_sensitive_facet(*spec.contract())) r.risk = Risk::kSensitive;
  if (spec.is_destructive()) {
    r.permission = std::max(r.permission, Permission::kWrite);
    r.risk = Risk::kDestructive;
    r.retry = Retry::kAtMostOnce;
    r.reversible = false;
  }
  if (spec.execution_override()) r.execution = *spec.execution_override();
  if (spec.returns_override()) r.result = *spec.returns_override();
}

std::vector<SurveyRecord> survey(const std::vector<Resource>& resources) {
  std::vector<SurveyRecord> records;
  // An explicit stack keeps deep trees off the call stack; children are pushed in
  // reverse so that they pop in order.
  std::vector<const Resource*> pending;
  for (auto it = resources.rbegin(); it != resources.rend(); ++it) pending.push_back(&*it);
  while (!pending.empty()) {
    const Resource* resource = pending.back();
    pending.pop_back();
    for (const ActionSpec& spec : resource->actions())
      records.push_back(record_of(*resource, spec));
    const auto& children = resource->children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back(&*it);
  }
  return records;
}

}  // namespace vorn_actions::door
