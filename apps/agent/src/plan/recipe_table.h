// The built-in recipes as the planners and the discovery tools list them: each
// recipe's name, what it does, and the word-processor actions it uses. Running them
// is execution's job (execute/recipes.h). A constant table; no state.
#pragma once

#include <array>
#include <string_view>

#include "apps/agent/src/plan/plan.h"

namespace vorn_agent {

struct RecipeInfo {
  Recipe recipe;
  std::string_view name;
  std::string_view description;
  std::array<std::string_view, 3> actions;  // the word-processor actions it uses ("" when fewer)
};

// The fixed table, in the order table, caption, heading.
const std::array<RecipeInfo, 3>& recipe_table();

// The undo (execute/undo.h), offered to the model beside the three as a recipe of its own.
const RecipeInfo& undo_recipe_info();

}  // namespace vorn_agent
