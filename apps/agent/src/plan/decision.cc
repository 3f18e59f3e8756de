/*
 * Turns a recorded decision into one line of text: the label and the plan's reason when the
 * variant holds ByModel, otherwise the display text of why the model gave no plan.
 */
#include "apps/agent/src/plan/decision.h"

namespace vorn_agent {

std::string NoPlanReason::display() const {
  switch (kind) {
    case Kind::kNoApiKey:
      return "no api key";
    case Kind::kSwitchedOff:
      return "switched off";
    case Kind::kCallFailed:
      return "the call failed: " + text;
    case Kind::kUnbound:
      return "answered " + text + ", which the app does not export";
  }
  return "";
}

std::string DecisionSummary::text() const {
  if (const auto* model = std::get_if<ByModel>(&decided_by)) {
    return std::string(kModelDecisionLabel) + ": " + model->why;
  }
  return std::get<ByKeywords>(decided_by).reason.display();
}

}  // namespace vorn_agent
