// Planning a task run over the broker's published, permission-filtered catalogue
// alone: the model when the envelope permits one and it decides, the keyword rules
// otherwise. Every chosen action passes the task checks (plan/plan.h task_step).
//
// Room traffic and the agent's replicas are not consulted. Nothing here writes to
// the room; a model conversation blocks for at most the settings' timeout.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "apps/agent/src/catalogue/catalogue_entry.h"
#include "apps/agent/src/model/gateway_port.h"
#include "apps/agent/src/plan/plan.h"
#include "apps/agent/src/startup/model_settings.h"
#include "host/common/clock.h"
#include "host/wire/messages.h"

namespace vorn_agent {

// Why planning failed, as the run's failed status says it.
struct TaskPlanFailed {
  std::string message;
};

using TaskPlan = std::variant<std::vector<TaskStep>, TaskPlanFailed>;

TaskPlan plan_task(const vorn_wire::TaskEnvelope& envelope,
                   const std::vector<CatalogueEntry>& offers, const ModelSettings& model,
                   ModelGateway& gateway, vorn::Clock& clock);

}  // namespace vorn_agent
