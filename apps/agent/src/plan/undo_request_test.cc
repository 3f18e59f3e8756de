/*
 * Checks both readers against tables of phrases. The undo cases state whether a request is
 * expected and which words it carries, and the go-ahead cases set accepted phrases beside near
 * misses.
 */
#include "apps/agent/src/plan/undo_request.h"

#include <gtest/gtest.h>

namespace vorn_agent {
namespace {

TEST(UndoRequest, ReadsTheWaysToAskForAnUndo) {
  struct Case {
    const char* instruction;
    bool undo;
    std::optional<std::string> words;
  };
  const Case cases[] = {
      {"undo", true, std::nullopt},
      {"undo that", true, std::nullopt},
      {"undo the last run.", true, std::nullopt},
      {"undo it!", true, std::nullopt},
      {"undo the table", true, "the table"},
      {"undo \u201cadd a row\u201d", true, "add a row"},
      {"undo \"\"", true, std::nullopt},
      {"undocument the table", false, std::nullopt},
      {"please undo", false, std::nullopt},
      {"", false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.instruction);
    auto request = undo_request(c.instruction);
    // A mismatch ends the test here. The words are compared only when a request came back, since
    // the negative cases have none to look into.
    ASSERT_EQ(request.has_value(), c.undo);
    if (request) EXPECT_EQ(request->words, c.words);
  }
}

TEST(UndoRequest, GoAheadWords) {
  for (const char* yes : {"go", "yes", "do it", "go.", "yes!", "go ahead"})
    EXPECT_TRUE(is_go_ahead(yes));
  // "go home" begins with an accepted word but must fail, because the whole text has to match.
  for (const char* no : {"go home", "yes please add a row", "", "do"})
    EXPECT_FALSE(is_go_ahead(no));
}

}  // namespace
}  // namespace vorn_agent
