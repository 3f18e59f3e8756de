/*
 * Adds the built-in recipes to what gather_room_apps finds, but only for a word-processor
 * document, so that a model is not offered edits the document cannot take.
 */
#include "apps/agent/src/model/discovery_room.h"

#include "apps/agent/src/plan/recipe_table.h"
#include "apps/agent/src/plan/room_apps.h"
#include "apps/word-processor/src/catalogue.h"

namespace vorn_agent {

std::vector<ListedRecipe> listed_recipes() {
  std::vector<ListedRecipe> recipes;
  for (const auto& info : recipe_table()) {
    recipes.push_back({std::string(info.name), std::string(info.description)});
  }
  // Undo is not part of recipe_table(), so it is appended and comes last.
  const RecipeInfo& undo = undo_recipe_info();
  recipes.push_back({std::string(undo.name), std::string(undo.description)});
  return recipes;
}

RoomApps discovery_apps(const std::vector<AdapterReplica>& pairs,
                        const AppAdapter* document_adapter, const DecisionContext& context) {
  RoomApps apps = gather_room_apps(pairs, context);
  // The null test has to come first, as a room may have no document adapter.
  if (document_adapter != nullptr && document_adapter->short_name == word_processor::kShortName) {
    apps.recipes = listed_recipes();
  }
  return apps;
}

}  // namespace vorn_agent
