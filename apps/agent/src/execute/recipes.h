// The three built-in recipes that edit the shared document directly: turn the
// bullets above the instruction into a table, caption the first image, and give
// a rough draft its structure. Every change is a word-processor action applied
// through apply_edit (run.h), so it is paced, announced and recorded in the run.
//
// A recipe either finishes (the sequence goes on) or stops the sequence with a
// reply for the instruction paragraph; the executor writes the reply.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/agent/src/execute/run.h"
#include "apps/agent/src/plan/plan.h"
#include "apps/agent/src/plan/recipe_table.h"
#include "host/common/error.h"
#include "host/folio/model.h"

namespace vorn_agent {

struct RecipeOutcome {
  // Set when the recipe could not be carried out: the sentence for the
  // instruction paragraph (after the agent's name). The sequence stops.
  std::optional<std::string> reply;
};

// Runs one recipe. `blocks` is the Body as read just before the step and
// `instruction` the index of the instruction paragraph in it; the recipe lets go of it
// before its first edit. Errors are those of apply_edit, or "the inserted table's
// cells were not found".
vorn::Result<RecipeOutcome> run_recipe(EditHost& host, Recipe recipe,
                                       folio::model::BlockList blocks, size_t instruction);

// Pieces of the recipes, exposed for their tests.

// A bullet's text split into cells: at every occurrence of the first of " — ",
// " – ", " - ", ": ", ", " found in the trimmed text; each piece trimmed.
std::vector<std::string> split_cells(std::string_view text);

// At most 60 characters and 8 words after trimming, not empty, and not ending
// in ".", "?", "!" or ",".
bool looks_like_label(std::string_view text);

}  // namespace vorn_agent
