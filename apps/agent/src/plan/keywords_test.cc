/*
 * Checks the keyword planner from the bottom up: cutting an instruction into clauses, picking
 * their significant words, matching one clause, and turning a whole instruction into steps. The
 * catalogues are built in memory, and expected results are exact, down to the wording of questions
 * put to the person. Many cases hang on small score differences, so changing a label, a kind or
 * the order of entries can change which rule decides a case. Where a tie stays open, catalogue
 * order also fixes the order of the labels in the question.
 */
#include "apps/agent/src/plan/keywords.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/agent/src/testing/planning_test_util.h"

namespace vorn_agent {
namespace {

using ::testing::ElementsAre;
using testing::EntryBuilder;
using vorn_actions::ParamKind;

// The fallback text lets a step of another kind fail as a plain string mismatch instead of
// dereferencing an absent pending step.
std::string pending_text(const ExecutionStep& s) {
  return s.step.pending() ? s.step.pending()->text : "(not pending)";
}

// Separators are tried longest first at each position, so " and then " is consumed whole and
// leaves no stray "then". In "save and and then  close" the first " and " also takes the space
// before the second "and"; what follows no longer starts with a separator until " then ", so "and"
// survives as a clause. An unpaired straight quote stays open to the end of the text and
// suppresses every later split.
TEST(SplitClauses, SplitsAtSeparatorsOutsideQuotes) {
  struct Case {
    std::string text;
    std::vector<std::string> clauses;
  } cases[] = {
      {"add a comment and then save", {"add a comment", "save"}},
      {"add salt and pepper", {"add salt", "pepper"}},
      {"add \"salt and pepper\"", {"add \"salt and pepper\""}},
      {"add \u201Csalt and pepper\u201D", {"add \u201Csalt and pepper\u201D"}},
      {"add a row \u201Csalt and pepper\u201D and then sort",
       {"add a row \u201Csalt and pepper\u201D", "sort"}},
      {"a, and then b, then c then d, and e and f", {"a", "b", "c", "d", "e", "f"}},
      {"say \"unpaired and more and then some", {"say \"unpaired and more and then some"}},
      {"save and and then  close", {"save", "and", "close"}},
      {"  and  ", {}},
      {"", {}},
      {"Save AND close, Then Sort", {"Save", "close", "Sort"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_clauses(c.text), c.clauses) << c.text;
}

// Three rules drop words here: "the" and "into" are on the stop list, "a" and "so" are under three
// characters, and so is "4x". Length is counted in characters rather than bytes, and lower-casing
// has to reach beyond ASCII for "ÄNDERN". "your" stays because only "you" is listed. Repeats are
// kept since scoring counts each one.
TEST(ClauseWords, KeepsLongWordsOutsideTheStopList) {
  EXPECT_THAT(clause_words("turn the bullets into a table"),
              ElementsAre("turn", "bullets", "table"));
  EXPECT_THAT(clause_words("make it so"), ElementsAre());
  EXPECT_THAT(clause_words("Größe ÄNDERN, table-row 4x"),
              ElementsAre("größe", "ändern", "table", "row"));
  EXPECT_THAT(clause_words("row row row your boat"),
              ElementsAre("row", "row", "row", "your", "boat"));
}

// One entry takes no parameters and two take a text, so the same catalogue reaches both the plain
// match and the paths that need a quoted phrase.
class KeywordPlanTest : public ::testing::Test {
 protected:
  std::vector<CatalogueEntry> catalogue_ = {
      EntryBuilder("word-processor", "word-processor.document", "insert-table")
          .label("Insert table")
          .kind("word_processor.document")
          .resource_label("Document"),
      EntryBuilder("word-processor", "word-processor.document", "add-comment")
          .label("Add comment")
          .kind("word_processor.document")
          .resource_label("Document")
          .param("text", ParamKind::kText),
      EntryBuilder("chat", "chat.channel:general", "post")
          .label("Post message")
          .kind("chat.channel")
          .resource_label("general")
          .param("text", ParamKind::kText),
  };
};

// "turn" and "bullets" match nothing here; "table" alone gives the insert entry a score of 1
// against 0 for the others. One matching word is enough, as there is no minimum beyond zero. The
// entry takes no words, so its arguments are an empty object rather than null.
TEST_F(KeywordPlanTest, OneClauseBindsToTheOnlyEntryItNames) {
  auto steps = keyword_plan("turn the bullets into a table", catalogue_);
  ASSERT_EQ(steps.size(), 1u);
  ASSERT_TRUE(steps[0].step.action());
  EXPECT_EQ(steps[0].step.action()->operation, "word-processor.document#insert-table");
  EXPECT_EQ(steps[0].step.action()->arguments, Json::object());
}

// The two pending steps fail differently: "make it so" has no significant words left, while
// "dance" has one that no entry contains. Both are a NoMatch, whose message is the clause itself
// with nothing added.
TEST_F(KeywordPlanTest, ClausesBecomeStepsInOrder) {
  auto steps = keyword_plan(
      "add a comment \u201Clooks good\u201D and then make it so, and then dance", catalogue_);
  ASSERT_EQ(steps.size(), 3u);
  ASSERT_TRUE(steps[0].step.action());
  EXPECT_EQ(steps[0].step.action()->arguments, (Json{{"text", "looks good"}}));
  EXPECT_EQ(pending_text(steps[1]), "make it so");
  EXPECT_EQ(pending_text(steps[2]), "dance");
  // Blank text yields no clauses, hence no steps, not even a pending one.
  EXPECT_TRUE(keyword_plan("  ", catalogue_).empty());
}

// With no candidates, each clause is a NoMatch before any scoring, yet it still gets its own step,
// so nothing the person asked for vanishes silently.
TEST_F(KeywordPlanTest, EmptyCatalogueReportsEveryClause) {
  auto steps = keyword_plan("insert a table and post", {});
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(pending_text(steps[0]), "insert a table");
  EXPECT_EQ(pending_text(steps[1]), "post");
}

// Both clauses pick the post entry through "post" and "general", so the match itself is clear and
// only the argument is lacking. Two phrases are as unusable as none, because nothing tells which
// one is meant.
TEST_F(KeywordPlanTest, NeedsWordsWithoutExactlyOneQuotedPhrase) {
  for (const char* clause : {"post to general", "post \"a\" or \"b\" to general"}) {
    auto steps = keyword_plan(clause, catalogue_);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(pending_text(steps[0]),
              std::string(clause) + " \u2014 post message needs the words to use, in quotes");
  }
}

// One quoted phrase cannot fill two parameters, so the clause is not acted on even though the
// entry is the only candidate. The label is kept as "Rename Channel" in the match and lower-cased
// only when the message is built.
TEST_F(KeywordPlanTest, TwoParametersAlwaysNeedWords) {
  std::vector<CatalogueEntry> entries = {EntryBuilder("chat", "chat", "rename")
                                             .label("Rename Channel")
                                             .param("from", ParamKind::kText)
                                             .param("to", ParamKind::kText)};
  auto match = match_clause("rename \"ops\"", entries);
  ASSERT_TRUE(std::holds_alternative<ClauseMatch::NeedsWords>(match.value));
  EXPECT_EQ(clause_message("rename \"ops\"", match),
            "rename \"ops\" \u2014 rename channel needs the words to use, in quotes");
}

// The clause matches, but binding then refuses it because the operation wants a confirmation that
// the planner's empty arguments do not carry. The error's debug text replaces the clause in the
// pending step.
TEST_F(KeywordPlanTest, BindErrorsBecomePendingInDebugForm) {
  std::vector<CatalogueEntry> entries = {EntryBuilder("doc", "doc", "wipe")
                                             .label("Wipe document")
                                             .confirmation(vorn_actions::Confirmation::confirm())};
  auto steps = keyword_plan("wipe the document", entries);
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(pending_text(steps[0]), "Unusable(\"Wipe document requires `confirm: true`\")");
}

// All five entries score 2, and each later tie rule ranks them equally, so the tie stands. The
// question stops at four labels; they differ from one another, so no resource is added in
// parentheses.
TEST(MatchClause, TiesAreAmbiguousNamingTheFirstFour) {
  std::vector<CatalogueEntry> entries;
  for (int i = 1; i <= 5; ++i) {
    entries.push_back(
        EntryBuilder("a", "a", "k" + std::to_string(i)).label("Sort Rows " + std::to_string(i)));
  }
  auto match = match_clause("sort rows", entries);
  ASSERT_TRUE(std::holds_alternative<ClauseMatch::Ambiguous>(match.value));
  EXPECT_EQ(clause_message("sort rows", match),
            "sort rows \u2014 that could mean sort rows 1 or sort rows 2 or sort rows 3 or sort "
            "rows 4. Which one?");
}

// "q3" is too short to count as a word, so both entries score 1 through "title" and only the
// presence of the quoted phrase separates them.
TEST(MatchClause, QuotesBreakATieBetweenWordsAndNoWords) {
  std::vector<CatalogueEntry> entries = {
      EntryBuilder("a", "a", "clear").label("Title clear"),
      EntryBuilder("a", "a", "set").label("Title set").param("title", ParamKind::kText),
  };
  auto with_quote = match_clause("title \"Q3\"", entries);
  ASSERT_TRUE(std::holds_alternative<ClauseMatch::Match>(with_quote.value));
  EXPECT_EQ(std::get<ClauseMatch::Match>(with_quote.value).entry->record.action_key, "set");
  EXPECT_EQ(std::get<ClauseMatch::Match>(with_quote.value).arguments, (Json{{"title", "Q3"}}));

  // Without a phrase the same tie goes the other way, to the entry that takes no words.
  auto without = match_clause("title", entries);
  ASSERT_TRUE(std::holds_alternative<ClauseMatch::Match>(without.value));
  EXPECT_EQ(std::get<ClauseMatch::Match>(without.value).entry->record.action_key, "clear");

  // Both take words: the filter would keep nothing for a quote-less clause, so the tie stands.
  entries[0] = EntryBuilder("a", "a", "clear").label("Title clear").param("x", ParamKind::kText);
  EXPECT_TRUE(std::holds_alternative<ClauseMatch::Ambiguous>(match_clause("title", entries).value));
}

// "row" counts twice for "Add row", giving 2 against 1 for "Table". With a single "row" both score
// 1, and each label has one word named in the clause, so the label rule cannot separate them
// either.
TEST(MatchClause, RepeatedWordsCountEachTime) {
  std::vector<CatalogueEntry> entries = {
      EntryBuilder("a", "a", "one").label("Add row"),
      EntryBuilder("a", "a", "two").label("Table"),
  };
  auto match = match_clause("row row table", entries);
  ASSERT_TRUE(std::holds_alternative<ClauseMatch::Match>(match.value));
  EXPECT_EQ(std::get<ClauseMatch::Match>(match.value).entry->record.action_key, "one");
  EXPECT_TRUE(
      std::holds_alternative<ClauseMatch::Ambiguous>(match_clause("row table", entries).value));
  EXPECT_TRUE(std::holds_alternative<ClauseMatch::NoMatch>(match_clause("zebra", entries).value));
}

// The label uses one spelling, and both clauses score 2 on it against 1 for "Align left". Without
// the alternative spelling, "align center" would tie the two entries at 1.
TEST(MatchClause, EitherSpellingOfAWordMatches) {
  std::vector<CatalogueEntry> entries = {
      EntryBuilder("a", "a", "centre").label("Align centre"),
      EntryBuilder("a", "a", "left").label("Align left"),
  };
  for (const char* clause : {"align center", "align centre"}) {
    auto match = match_clause(clause, entries);
    ASSERT_TRUE(std::holds_alternative<ClauseMatch::Match>(match.value)) << clause;
    EXPECT_EQ(std::get<ClauseMatch::Match>(match.value).entry->record.action_key, "centre");
  }
}

// Words are searched as substrings, so "album" is found inside the kind "photos.album". That
// second point lifts the first entry over the other, which has the same action label.
TEST(MatchClause, ResourceLabelAndKindScoreToo) {
  std::vector<CatalogueEntry> entries = {
      EntryBuilder("a", "a", "one").label("Sort").kind("photos.album").resource_label("Holiday"),
      EntryBuilder("a", "a", "two").label("Sort"),
  };
  for (const char* clause : {"sort album", "sort holiday"}) {
    auto match = match_clause(clause, entries);
    ASSERT_TRUE(std::holds_alternative<ClauseMatch::Match>(match.value)) << clause;
    EXPECT_EQ(std::get<ClauseMatch::Match>(match.value).entry->record.action_key, "one");
  }
}

// The resource labels serve twice here: as text that scores, and as the distinction shown in the
// question when action labels repeat.
TEST(MatchClause, TiedEntriesSharingALabelAreToldApartByTheirResources) {
  std::vector<CatalogueEntry> entries = {
      EntryBuilder("wp", "wp.heading:1", "bold").label("Make bold").resource_label("Title"),
      EntryBuilder("wp", "wp.heading:1", "unbold").label("Remove bold").resource_label("Title"),
      EntryBuilder("wp", "wp.paragraph:2", "bold")
          .label("Make bold")
          .resource_label("Introduction"),
      EntryBuilder("wp", "wp.paragraph:2", "unbold")
          .label("Remove bold")
          .resource_label("Introduction"),
      EntryBuilder("wp", "wp.table:3", "sort").label("Sort table").resource_label("Prices"),
  };
  struct Case {
    std::string clause, message;
  } cases[] = {
      // The label the clause names wins over one it does not ("make" is a stop word).
      {"make it bold",
       "make it bold \u2014 that could mean make bold (Title) or make bold (Introduction). Which "
       "one?"},
      {"Remove the bold",
       "Remove the bold \u2014 that could mean remove bold (Title) or remove bold (Introduction). "
       "Which one?"},
      // Four tied, each label twice.
      {"bold table",
       "bold table \u2014 that could mean make bold (Title) or remove bold (Title) or make bold "
       "(Introduction) or remove bold (Introduction). Which one?"},
  };
  // In "bold table" the word "table" earns "Sort table" one point, as "bold" does for each bold
  // label. That entry is listed last, past the four that a question names, so it does not appear
  // in the expected message.
  for (const auto& c : cases) {
    auto match = match_clause(c.clause, entries);
    EXPECT_EQ(clause_message(c.clause, match), c.message) << c.clause;
  }
  // Answering the question with the resource's label picks one.
  auto answer = match_clause("make the title bold", entries);
  ASSERT_TRUE(std::holds_alternative<ClauseMatch::Match>(answer.value));
  EXPECT_EQ(operation_id(*std::get<ClauseMatch::Match>(answer.value).entry), "wp.heading:1#bold");
}

// Every cell offers the same two actions, so the action words leave four entries tied, and only
// the cell labels can decide. "first" is read as "1", which "Cell 1, 1" contains twice and "Cell
// 1, 2" once, so the diagonal cell wins. For "delete row (Cell 2, 1)" all four labels have their
// three words named, and only the bonus for a label quoted whole settles it.
TEST(MatchClause, ResourceLabelsNamedInTheClauseBreakATie) {
  std::vector<CatalogueEntry> entries;
  for (const char* cell : {"1, 1", "1, 2", "2, 1", "2, 2"}) {
    const std::string id = std::string("wp.cell:") + cell;
    for (const char* key : {"delete-row", "delete-column"}) {
      entries.push_back(
          EntryBuilder("wp", id, key)
              .label(std::string(key) == "delete-row" ? "Delete row" : "Delete column")
              .kind("word_processor.table-cell")
              .resource_label(std::string("Cell ") + cell));
    }
  }
  struct Case {
    std::string clause, operation;
  } cases[] = {
      {"delete the first row of the table", "wp.cell:1, 1#delete-row"},
      {"delete the second column", "wp.cell:2, 2#delete-column"},
      {"delete row (Cell 2, 1)", "wp.cell:2, 1#delete-row"},
  };
  for (const auto& c : cases) {
    auto match = match_clause(c.clause, entries);
    // Stops before std::get, which would throw on another outcome, and prints the question or
    // reason instead.
    ASSERT_TRUE(std::holds_alternative<ClauseMatch::Match>(match.value))
        << c.clause << ": " << clause_message(c.clause, match);
    EXPECT_EQ(operation_id(*std::get<ClauseMatch::Match>(match.value).entry), c.operation);
  }
  EXPECT_EQ(clause_message("delete a row", match_clause("delete a row", entries)),
            "delete a row \u2014 that could mean delete row (Cell 1, 1) or delete row (Cell 1, 2) "
            "or delete row (Cell 2, 1) or delete row (Cell 2, 2). Which one?");
}

// Matching works on a lower-cased copy, while the argument is cut from the clause as written;
// "ALBUM" still matches and "Summer in Lisbon" keeps its capitals.
TEST(KeywordPlan, QuotedWordsKeepTheirCase) {
  std::vector<CatalogueEntry> entries = {
      EntryBuilder("photos", "photos.album:trip", "rename")
          .label("Rename album")
          .kind("photos.album")
          .resource_label("Trip")
          .param("name", ParamKind::kText),
  };
  auto steps = keyword_plan("Rename the trip ALBUM to \"Summer in Lisbon\"", entries);
  ASSERT_EQ(steps.size(), 1u);
  ASSERT_TRUE(steps[0].step.action()) << pending_text(steps[0]);
  EXPECT_EQ(steps[0].step.action()->arguments, (Json{{"name", "Summer in Lisbon"}}));
  // What is reported keeps the person's words as written too.
  EXPECT_EQ(pending_text(keyword_plan("Fly to Lisbon", entries)[0]), "Fly to Lisbon");
}

// A recipe has to outscore every operation, since a tie goes to the operation. "turn the bullets
// into a table" gives the table recipe 3 against 1 for either entry, whereas "insert a table"
// gives the insert entry 2 and that recipe only 1.
TEST(KeywordPlan, RecipesAreCandidatesScoredOnTheirDescriptions) {
  const std::vector<ListedRecipe> recipes = {
      {"table", "Turn the run of bullets immediately above the instruction into a table."},
      {"caption", "Add a caption paragraph underneath the first image in the document."},
      {"heading",
       "Give a rough draft its structure: make the first line the document's title, and "
       "promote the section labels under it to headings."},
  };
  const std::vector<CatalogueEntry> entries = {
      EntryBuilder("wp", "wp.document", "insert-table")
          .label("Insert table")
          .kind("word_processor.document")
          .resource_label("Open document"),
      EntryBuilder("wp", "wp.table:1", "append-row")
          .label("Add row")
          .kind("word_processor.table")
          .resource_label("Table 1"),
  };
  struct Case {
    std::string instruction;
    std::string step;  // a recipe's name or an operation id
  } cases[] = {
      {"turn the bullets into a table", "table"},
      {"Caption the image", "caption"},
      {"give this draft some structure", "heading"},
      {"add a row to the table", "wp.table:1#append-row"},
      {"insert a table", "wp.document#insert-table"},
  };
  for (const auto& c : cases) {
    auto steps = keyword_plan(c.instruction, entries, recipes);
    ASSERT_EQ(steps.size(), 1u) << c.instruction;
    const auto& step = steps[0].step;
    // Any kind of step becomes one string, so a wrong kind shows up in the failure as what was
    // planned instead.
    std::string got = step.recipe()   ? std::string(recipe_name(step.recipe()->recipe))
                      : step.action() ? step.action()->operation
                                      : pending_text(steps[0]);
    EXPECT_EQ(got, c.step) << c.instruction;
  }
  // Without recipes (not a word-processor document) the bullets need an operation.
  auto steps = keyword_plan("turn the bullets into a table", entries);
  // Both entries now tie at 1 through "table"; the insert entry wins because its action label
  // names that word, while "Add row" has it only in its resource label and kind.
  ASSERT_TRUE(steps[0].step.action());
  EXPECT_EQ(steps[0].step.action()->operation, "wp.document#insert-table");
}

}  // namespace
}  // namespace vorn_agent
