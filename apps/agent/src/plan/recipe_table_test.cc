/*
 * Pins the order of the recipe table and checks that each entry's name agrees with what
 * recipe_name gives for its enumerator.
 */
#include "apps/agent/src/plan/recipe_table.h"

#include <gtest/gtest.h>

namespace vorn_agent {
namespace {

TEST(RecipeTable, HasTheThreeRecipesInOrder) {
  const auto& table = recipe_table();
  EXPECT_EQ(table[0].name, "table");
  EXPECT_EQ(table[1].name, "caption");
  EXPECT_EQ(table[2].name, "heading");
  for (const RecipeInfo& info : table) EXPECT_EQ(recipe_name(info.recipe), info.name);
}

}  // namespace
}  // namespace vorn_agent
