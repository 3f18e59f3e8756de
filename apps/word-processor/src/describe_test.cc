/*
 * Checks the exact wording of describe_action, one case per branch plus the fallback.
 */
#include "apps/word-processor/src/describe.h"

#include <gtest/gtest.h>

namespace word_processor {
namespace {

TEST(DescribeAction, NamesEachDirectEditAndFallsBackToTheVariant) {
  struct Case {
    WordProcessorAction action;
    std::string text;
  };
  // The accented letter takes two bytes, so "+5" holds only while characters are counted.
  // ResolveComment has no branch of its own and so reaches the variant name.
  const Case cases[] = {
      {SpliceText{Region::kBody, "b", 0, 3, "h\u00e9llo"}, "splice text (+5 -3)"},
      {SetParagraphStyle{Region::kBody, {"b"}, "heading", 1, {}}, "set style heading"},
      {InsertTable{"b", 3, 2}, "insert table 3x2"},
      {InsertParagraph{"b", "Figure 1"}, "insert paragraph"},
      {RemoveBlocks{{"a", "b"}}, "remove 2 block(s)"},
      {ResolveComment{"c"}, "ResolveComment"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe_action(c.action), c.text);
}

}  // namespace
}  // namespace word_processor
