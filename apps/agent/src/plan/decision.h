// Who decided what an instruction asks for, as the watch loop records and logs it.
//
// NoPlanReason says why the model produced no plan; a keyword decision carries it.
// A DecisionSummary is a value kept as the session's last decision; its one-line
// text is the message of the decision's log event and the summary of the run.
#pragma once

#include <cstddef>
#include <string>
#include <variant>
#include <vector>

#include "apps/agent/src/plan/plan.h"

namespace vorn_agent {

struct NoPlanReason {
  enum class Kind { kNoApiKey, kSwitchedOff, kCallFailed, kUnbound };
  Kind kind = Kind::kNoApiKey;
  std::string text;  // the failure (kCallFailed) or the BindError in debug form (kUnbound)

  static NoPlanReason no_api_key() { return {Kind::kNoApiKey, ""}; }
  static NoPlanReason switched_off() { return {Kind::kSwitchedOff, ""}; }
  static NoPlanReason call_failed(std::string text) { return {Kind::kCallFailed, std::move(text)}; }
  static NoPlanReason unbound(std::string text) { return {Kind::kUnbound, std::move(text)}; }

  // "no api key", "switched off", "the call failed: {}", "answered {}, which the app
  // does not export".
  std::string display() const;
};

// The label a model decision is shown under, whichever model the provider selected.
inline constexpr char kModelDecisionLabel[] = "claude-opus-5";

struct DecisionSummary {
  struct ByModel {
    std::string why;  // the plan's `why`
  };
  struct ByKeywords {
    NoPlanReason reason;  // why the model did not decide
  };
  std::variant<ByModel, ByKeywords> decided_by;
  std::vector<ExecutionStep> steps;
  size_t offers = 0;  // operations offered to the deciders

  bool by_model() const { return std::holds_alternative<ByModel>(decided_by); }
  // "claude-opus-5: {why}" for the model, else the reason's display text.
  std::string text() const;
};

}  // namespace vorn_agent
