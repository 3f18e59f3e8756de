/*
 * Records each adapter table row as a known application, then takes short names and facts from the
 * pairs. A pair without an adapter or a replica is skipped and adds neither.
 */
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
    std::vector<vorn_actions::Resource> built;
    apps.facts.add(resources_of(pair, context, built));
  }
  return apps;
}

}  // namespace vorn_agent
