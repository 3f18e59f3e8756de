// Performing an operation step through the room's action host: find the entry a
// provider published for the step, send the invocation, await its answer and
// follow it to a terminal state, and turn the outcome into a result or a reply.
//
// Blocks the session's thread for up to the answer limit plus the follow limit
// (SessionConfig::invocation); only document mutations are applied meanwhile.
#pragma once

#include <optional>
#include <string>

#include "apps/agent/src/catalogue/catalogue_entry.h"
#include "apps/agent/src/execute/execute.h"
#include "apps/agent/src/plan/plan.h"
#include "apps/agent/src/room/session.h"

namespace vorn_agent {

// The permitted broker-published entry for `operation`: the one with that operation
// id, or, for a local id, the first with the same resource and action.
std::optional<CatalogueEntry> find_published_entry(
    const BrokerCatalogue& catalogue, const vorn_ui::permissions::PermissionContext& permissions,
    const std::string& operation);

// The key naming the entry's provider in invocation requests: its number, or for
// provider 0 the key of the first matching published action with a workspace key.
std::optional<std::string> provider_key(const BrokerCatalogue& catalogue,
                                        const CatalogueEntry& entry);

struct BrokeredOutcome {
  StepOutcome outcome;
  vorn_wire::ActionOutput output;  // set when the step is done
};

// The brokered path for `step` with its resolved `arguments` and the entry found.
// Failures the agent answers in the document are StepFailed; errors are a failure
// to send or take events, or a mutation that cannot be applied during a wait.
vorn::Result<BrokeredOutcome> perform_brokered(RoomSession& session, EditHost& host,
                                               const PlannedStep::Action& step,
                                               const Json& arguments, const CatalogueEntry& entry);

}  // namespace vorn_agent
