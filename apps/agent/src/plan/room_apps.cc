#include "apps/agent/src/plan/room_apps.h"

namespace vorn_agent {

RoomApps gather_room_apps(const std::vector<AdapterReplica>& pairs,
                          const DecisionContext& context) {
  RoomApps apps;
  for (const auto& row : adapter_table()) {
    apps.known_apps.push_back({std::string(row.short_name), std::string(row.display_name)});
  }
  for (const auto& pair : pairs) {
    if (pair.adapter == nullptr || pair.replica == nullptr) continue;
    apps.paired_apps.emplace_back(pair.adapter->short_name);
    apps.facts.add(pair.adapter->resources(context, *pair.replica));
  }
  return apps;
}

}  // namespace vorn_agent
