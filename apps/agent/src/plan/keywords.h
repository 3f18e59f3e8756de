// The keyword planner: decides what an instruction asks for without a language
// model, by matching the words of each clause against the labels and kinds of
// the operations the agent may perform right now.
//
// keyword_plan reads the instruction as clauses and yields one step per clause,
// in clause order: an Action bound through bind_step (plan.h), or a Pending text
// saying why the clause was not acted on. It never yields a Recipe, calls
// nothing outside the process and keeps no state. Every comparison runs on
// lower-case text: the watch loop hands the instruction over lower-cased.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "apps/agent/src/catalogue/catalogue_entry.h"
#include "apps/agent/src/plan/plan.h"

namespace vorn_agent {

// How one clause matched the catalogue.
struct ClauseMatch {
  struct NoMatch {};
  struct Ambiguous {
    std::vector<std::string> labels;  // action labels of the first four tied entries
  };
  struct NeedsWords {
    std::string label;  // the one chosen entry's action label
  };
  struct Match {
    const CatalogueEntry* entry;  // into the entries given to match_clause
    Json arguments;
  };
  std::variant<NoMatch, Ambiguous, NeedsWords, Match> value;
};

// One step per clause of `instruction`, in clause order; none for no clause.
std::vector<ExecutionStep> keyword_plan(std::string_view instruction,
                                        const std::vector<CatalogueEntry>& entries);

// The trimmed, non-empty pieces between clause separators (", and then ",
// " and then ", ", then ", " then ", ", and ", " and "), never inside double
// quotes, straight or curly.
std::vector<std::string> split_clauses(std::string_view text);

// The clause's significant words: lower-cased, alphanumeric runs of three or
// more characters that are not stop words, in order, repeats kept.
std::vector<std::string> clause_words(std::string_view clause);

ClauseMatch match_clause(std::string_view clause, const std::vector<CatalogueEntry>& entries);

// The text reported for a clause that is not acted on (any outcome but Match).
std::string clause_message(std::string_view clause, const ClauseMatch& match);

}  // namespace vorn_agent
