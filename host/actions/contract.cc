/*
 * Works out an action's contract fields from its markers and renders contract values as text. The
 * derivation picks a base from the contract's effect, then lets the sharing flag, the sensitive
 * facets, the destructive flag and the explicit execution and result adjust it in that order, so a
 * later marker wins where two set the same field. The text side has two layers: debug() falls back
 * on name() for variants that carry no data. Everything here depends on its arguments alone.
 */
#include "host/actions/contract.h"

#include <fmt/format.h>

#include <algorithm>

#include "host/common/log.h"

namespace vorn_actions {

namespace {

// Facets are compared as whole, case-sensitive words, and one match is enough; other words have no
// effect on the risk.
bool has_sensitive_facet(const ActionContract& contract) {
  for (const std::string& facet : contract.facets) {
    if (facet == "privacy-sensitive" || facet == "sensitive-path" || facet == "biometric") {
      return true;
    }
  }
  return false;
}

ContractFields base_fields(const std::optional<ActionContract>& contract) {
  using Effect = ActionContract::Effect;
  // Without a contract the defaults of ContractFields apply: Write, Low, AtMostOnce and
  // reversible, the values for a document edit.
  if (!contract) return {};
  switch (contract->effect) {
    case Effect::kPresentation:
      return {Permission::kRead, Risk::kNone, Retry::kIdempotent, true, {}, {}};
    case Effect::kLocalJob:
      return {Permission::kRead,           Risk::kLow,         Retry::kRetryWithInvocationId, false,
              Execution::background(true), ActionResult::job()};
    case Effect::kLocalOperation:
      return {Permission::kRead, Risk::kLow, Retry::kAtMostOnce, false, {}, {}};
  }
  // Reached only if the effect holds a value outside its enumerators; it then gets the document
  // edit defaults.
  return {};
}

}  // namespace

ContractFields derive_contract_fields(bool destructive,
                                      const std::optional<ActionContract>& contract,
                                      const std::optional<Execution>& execution,
                                      const std::optional<ActionResult>& returns) {
  ContractFields f = base_fields(contract);
  if (contract && contract->writes_shared_state) f.permission = Permission::kWrite;
  // Must stay ahead of the destructive step. A destructive kLocalOperation with the facet
  // "biometric" becomes Sensitive here and ends as Write, Destructive, AtMostOnce and not
  // reversible.
  if (contract && has_sensitive_facet(*contract)) f.risk = Risk::kSensitive;
  if (destructive) {
    // Raises Read to Write without lowering a higher permission. This relies on the enumerators
    // being declared from weakest to strongest. Risk has no such use of max: kSensitive is
    // declared after kDestructive, so a maximum would keep Sensitive.
    f.permission = std::max(f.permission, Permission::kWrite);
    f.risk = Risk::kDestructive;
    f.retry = Retry::kAtMostOnce;
    f.reversible = false;
  }
  // Replaces the whole execution, cancellable included, but leaves the result alone: a kLocalJob
  // given an immediate execution still reports a Job unless `returns` is set too.
  if (execution) f.execution = *execution;
  if (returns) f.result = *returns;
  return f;
}

std::string_view name(Permission value) {
  switch (value) {
    case Permission::kNone:
      return "None";
    case Permission::kRead:
      return "Read";
    case Permission::kComment:
      return "Comment";
    case Permission::kWrite:
      return "Write";
    case Permission::kInvite:
      return "Invite";
    case Permission::kAdmin:
      return "Admin";
  }
  return "None";
}

std::string_view name(Risk value) {
  switch (value) {
    case Risk::kNone:
      return "None";
    case Risk::kLow:
      return "Low";
    case Risk::kDestructive:
      return "Destructive";
    case Risk::kPrivileged:
      return "Privileged";
    case Risk::kSensitive:
      return "Sensitive";
  }
  return "None";
}

std::string_view name(Retry value) {
  switch (value) {
    case Retry::kIdempotent:
      return "Idempotent";
    case Retry::kRetryWithInvocationId:
      return "RetryWithInvocationId";
    case Retry::kAtMostOnce:
      return "AtMostOnce";
  }
  // A value outside the enumerators is reported as the variant that permits no repeat.
  return "AtMostOnce";
}

std::string_view name(Confirmation::Kind value) {
  switch (value) {
    case Confirmation::Kind::kNone:
      return "None";
    case Confirmation::Kind::kConfirm:
      return "Confirm";
    case Confirmation::Kind::kPhrase:
      return "Phrase";
  }
  return "None";
}

std::string_view name(Execution::Kind value) {
  return value == Execution::Kind::kBackground ? "Background" : "Immediate";
}

std::string_view name(ActionResult::Kind value) {
  switch (value) {
    case ActionResult::Kind::kNone:
      return "None";
    case ActionResult::Kind::kResource:
      return "Resource";
    case ActionResult::Kind::kJob:
      return "Job";
  }
  return "None";
}

std::string debug(const Confirmation& value) {
  if (value.kind != Confirmation::Kind::kPhrase) return std::string(name(value.kind));
  // Doubled braces are how fmt prints a single literal brace.
  return fmt::format("Phrase {{ phrase: {} }}", vorn::log::quoted(value.phrase));
}

std::string debug(const Execution& value) {
  if (value.kind != Execution::Kind::kBackground) return std::string(name(value.kind));
  return fmt::format("Background {{ cancellable: {} }}", value.cancellable);
}

std::string debug(const ActionResult& value) {
  if (value.kind != ActionResult::Kind::kResource) return std::string(name(value.kind));
  return fmt::format("Resource {{ resource: {} }}", vorn::log::quoted(value.resource_kind));
}

}  // namespace vorn_actions
