/*
 * Checks the order of the listed recipes and that only the word processor's adapter brings them
 * into the room's applications.
 */
#include "apps/agent/src/model/discovery_room.h"

#include <gtest/gtest.h>

#include "apps/agent/src/catalogue/adapters.h"

namespace vorn_agent {
namespace {

TEST(DiscoveryRoom, RecipesAreOfferedOnlyOnAWordProcessorDocument) {
  const auto recipes = listed_recipes();
  // Three from the recipe table, with undo added at the end.
  ASSERT_EQ(recipes.size(), 4u);
  EXPECT_EQ(recipes[0].id, "table");
  EXPECT_EQ(recipes[0].label,
            "Turn the run of bullets immediately above the instruction into a table.");
  EXPECT_EQ(recipes[1].id, "caption");
  EXPECT_EQ(recipes[2].id, "heading");
  EXPECT_EQ(recipes[3].id, "undo");

  const DecisionContext context = DecisionContext::for_paragraph("b1");
  EXPECT_EQ(discovery_apps({}, adapter_by_short_name("word-processor"), context).recipes.size(),
            4u);
  EXPECT_TRUE(discovery_apps({}, adapter_by_short_name("chat"), context).recipes.empty());
  EXPECT_TRUE(discovery_apps({}, nullptr, context).recipes.empty());
  // The known applications do not depend on pairing or on a document: with neither, all three are
  // still there.
  EXPECT_EQ(discovery_apps({}, nullptr, context).known_apps.size(), 3u);
}

}  // namespace
}  // namespace vorn_agent
