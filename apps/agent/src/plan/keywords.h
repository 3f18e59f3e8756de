// The keyword planner: decides what an instruction asks for without a language
// model, by matching the words of each clause against the labels and kinds of
// the operations the agent may perform right now.
//
// keyword_plan reads the instruction as clauses and yields one step per clause,
// in clause order: an Action bound through bind_step (plan.h), a Recipe when the
// room's document takes them and a recipe's description fits the clause best, or
// a Pending text saying why the clause was not acted on. It calls nothing outside
// the process and keeps no state. The instruction comes as the person wrote it:
// words and separators match without regard to case, and a quoted phrase is used
// with the case it was written in.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "apps/agent/src/catalogue/catalogue_entry.h"
#include "apps/agent/src/plan/listing.h"
#include "apps/agent/src/plan/plan.h"

namespace vorn_agent {

// How one clause matched the catalogue.
struct ClauseMatch {
  struct NoMatch {};
  struct Ambiguous {
    // The first four tied candidates as the question names them: the action label
    // lower-cased and, when another of them has the same label, the resource's
    // label in parentheses ("make bold (Title)"); a recipe by its name.
    std::vector<std::string> labels;
  };
  struct NeedsWords {
    std::string label;  // the one chosen entry's action label
  };
  struct Match {
    // Exactly one is set, into the candidates given to match_clause.
    const CatalogueEntry* entry = nullptr;
    const ListedRecipe* recipe = nullptr;
    Json arguments;
  };
  std::variant<NoMatch, Ambiguous, NeedsWords, Match> value;
};

// One step per clause of `instruction`, in clause order; none for no clause.
// `recipes` are candidates after the entries, scored on their descriptions: the
// ones the room's document takes (RoomApps::recipes), none outside a
// word-processor document.
std::vector<ExecutionStep> keyword_plan(std::string_view instruction,
                                        const std::vector<CatalogueEntry>& entries,
                                        const std::vector<ListedRecipe>& recipes = {});

// The trimmed, non-empty pieces between clause separators (", and then ",
// " and then ", ", then ", " then ", ", and ", " and ", in any case), never
// inside double quotes, straight or curly.
std::vector<std::string> split_clauses(std::string_view text);

// The clause's significant words: lower-cased, alphanumeric runs of three or
// more characters that are not stop words, in order, repeats kept.
std::vector<std::string> clause_words(std::string_view clause);

// The best-scoring candidate. Ties are narrowed by the quoted phrase (entries that
// take words for a clause with one, the others for a clause without), then by how
// many words of the action label the clause names ("make bold" over "remove bold"
// for "make the title bold"), then by the resource's label: quoted whole in the
// clause, or most of its words named, "first" to "tenth" read as digits ("delete
// the first row" picks a cell of row 1).
ClauseMatch match_clause(std::string_view clause, const std::vector<CatalogueEntry>& entries,
                         const std::vector<ListedRecipe>& recipes = {});

// The text reported for a clause that is not acted on (any outcome but Match).
std::string clause_message(std::string_view clause, const ClauseMatch& match);

}  // namespace vorn_agent
