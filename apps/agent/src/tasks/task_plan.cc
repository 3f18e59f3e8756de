/*
 * Makes the steps for one task from its title and the offered catalogue entries. plan_task() asks
 * the model when the envelope permits it and falls back to the keyword rules when no plan comes
 * back. Whichever source is used, a step has to pass task_step() before it is returned. The result
 * is a list of checked steps or a TaskPlanFailed with the reason.
 */
#include "apps/agent/src/tasks/task_plan.h"

#include "apps/agent/src/model/conversation.h"
#include "apps/agent/src/model/discovery_room.h"
#include "apps/agent/src/plan/keywords.h"
#include "apps/agent/src/plan/text_util.h"
#include "host/common/log.h"

namespace vorn_agent {
namespace {

constexpr const char* kTarget = "vorn_agent::session";

// Only the application table: a task sees no replica, so no facts and no recipes.
RoomApps task_room_apps() {
  return discovery_apps({}, nullptr, DecisionContext::for_paragraph(std::nullopt));
}

// The keyword rules' one action for the title, checked as a task step.
TaskPlan plan_by_rules(const std::string& title, const std::vector<CatalogueEntry>& offers,
                       bool after_model) {
  // The prefix tells whether the rules stood in for the model or were the only planner.
  const std::string prefix = after_model ? "Model fallback could not choose an action: "
                                         : "Rules-only planner could not choose an action: ";
  auto steps = keyword_plan(title, offers);
  std::optional<std::string> reason;
  // The first action decides: it is returned alone, or its failed check fails the plan, and later
  // steps are not looked at. Pending steps before it only supply a reason, and the first one's
  // text is kept for the failure message.
  for (const ExecutionStep& step : steps) {
    if (const auto* action = step.step.action()) {
      auto checked = task_step(action->operation, action->arguments, title, offers);
      if (!checked.ok()) return TaskPlanFailed{checked.error().message()};
      return std::vector<TaskStep>{std::move(*checked)};
    }
    if (!reason) {
      if (const auto* pending = step.step.pending()) reason = pending->text;
    }
  }
  return TaskPlanFailed{prefix + reason.value_or("the title names nothing to do")};
}

}  // namespace

TaskPlan plan_task(const vorn_wire::TaskEnvelope& envelope,
                   const std::vector<CatalogueEntry>& offers, const ModelSettings& model,
                   ModelGateway& gateway, vorn::Clock& clock) {
  // Without permission the title is not handed to model_plan() at all.
  if (!envelope.model_permitted) return plan_by_rules(envelope.title, offers, false);
  const RoomApps apps = task_room_apps();
  auto answer = model_plan(model, envelope.title, {}, RoomView{offers, apps}, gateway, clock);
  if (auto* reason = std::get_if<NoPlanReason>(&answer)) {
    vorn::log::info(kTarget, "model unavailable; using rules-only task planning",
                    {{"reason", reason->display()}});
    return plan_by_rules(envelope.title, offers, true);
  }
  std::vector<TaskStep> plan;
  for (const Plan::Step& step : std::get<Plan>(answer).steps) {
    auto checked = task_step(step.operation, step.arguments, envelope.title, offers);
    // One refused step fails the whole plan, so no partial plan is returned. The rules are not
    // tried at this point, as they stand in only when the model gave no plan.
    if (!checked.ok()) return TaskPlanFailed{checked.error().message()};
    plan.push_back(std::move(*checked));
  }
  return plan;
}

}  // namespace vorn_agent
