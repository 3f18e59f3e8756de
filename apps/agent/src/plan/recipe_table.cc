/*
 * Keeps the recipe descriptions in function-local statics, built on the first call and shared by
 * const reference for the rest of the program. Undo stands apart from the other three, so a loop
 * over the table does not meet it.
 */
#include "apps/agent/src/plan/recipe_table.h"

namespace vorn_agent {

const RecipeInfo& undo_recipe_info() {
  static const RecipeInfo kUndo = {
      Recipe::kUndo,
      "undo",
      "Take back your most recent run in this document that is not yet undone, or the most "
      "recent whose instruction holds the words after \"undo\", keeping everything others wrote "
      "since.",
      {"", "", ""}};
  return kUndo;
}

const std::array<RecipeInfo, 3>& recipe_table() {
  // Recipes with fewer than three actions fill the remaining places with "", so a reader of the
  // list has to skip empty names.
  static const std::array<RecipeInfo, 3> kTable = {{
      {Recipe::kTable,
       "table",
       "Turn the run of bullets immediately above the instruction into a table.",
       {"InsertTable", "SpliceText", "RemoveBlocks"}},
      {Recipe::kCaption,
       "caption",
       "Add a caption paragraph underneath the first image in the document.",
       {"InsertParagraph", "RemoveBlocks", ""}},
      {Recipe::kHeading,
       "heading",
       "Give a rough draft its structure: make the first line the document's title, and "
       "promote the section labels under it to headings.",
       {"SetParagraphStyle", "RemoveBlocks", ""}},
  }};
  return kTable;
}

}  // namespace vorn_agent
