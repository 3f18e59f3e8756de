// What the discovery tools of one conversation know of the room beyond the
// catalogue: the applications and facts that gather_room_apps finds, and, when the
// room's document is a word-processor document, the built-in recipes that edit it,
// listed under their names ("table", "caption", "heading") so that a plan may name
// them.
#pragma once

#include <vector>

#include "apps/agent/src/catalogue/catalogue.h"
#include "apps/agent/src/plan/listing.h"

namespace vorn_agent {

// The recipe table as listed: its names and descriptions, in table order.
std::vector<ListedRecipe> listed_recipes();

// `document_adapter` is the adapter that claims the room's document (null without
// one); the recipes are offered only when it is the word processor's.
RoomApps discovery_apps(const std::vector<AdapterReplica>& pairs,
                        const AppAdapter* document_adapter, const DecisionContext& context);

}  // namespace vorn_agent
