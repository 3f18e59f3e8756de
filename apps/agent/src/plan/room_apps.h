// Gathers what the discovery tools know of the room's applications (RoomApps,
// listing.h) from the adapter table and the replicas the room session holds:
// the known applications in table order, the short names of the paired ones and
// the facts their resource trees state.
//
// Called once per instruction (or task run), after the catalogue was surveyed
// with the same decision context; the result owns everything it holds.
#pragma once

#include <vector>

#include "apps/agent/src/catalogue/adapters.h"
#include "apps/agent/src/catalogue/catalogue.h"
#include "apps/agent/src/plan/listing.h"

namespace vorn_agent {

RoomApps gather_room_apps(const std::vector<AdapterReplica>& pairs, const DecisionContext& context);

}  // namespace vorn_agent
