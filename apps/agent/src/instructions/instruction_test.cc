#include "apps/agent/src/instructions/instruction.h"

#include <gtest/gtest.h>

#include <vector>

namespace vorn_agent {
namespace {

struct Block {
  std::string kind;
  std::string text;
};

TEST(Instruction, RecognisesTheNameAndColonWhateverTheCapitalsAndSpacing) {
  struct Case {
    const char* kind;
    const char* text;
    std::optional<std::string> want;
  } cases[] = {
      {"paragraph", "Claude: turn the bullets into a table", "turn the bullets into a table"},
      {"paragraph", "  CLAUDE:Turn The Bullets Into A Table  ", "turn the bullets into a table"},
      {"paragraph", "claude:", ""},
      {"paragraph", "Claude :do it", std::nullopt},
      {"paragraph", "Claudette: do it", std::nullopt},
      {"paragraph", "Ask Claude: do it", std::nullopt},
      {"heading", "Claude: do it", std::nullopt},
      {"list_item", "Claude: do it", std::nullopt},
      {"cell", "Claude: do it", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(instruction_in(c.kind, c.text, "Claude"), c.want) << c.kind << " " << c.text;
  }
  EXPECT_EQ(instruction_in("paragraph", "\u00C9MILE: hi", "\u00C9mile"), "hi");
}

TEST(Instruction, AsWrittenKeepsThePersonsCase) {
  struct Case {
    const char* name;
    const char* text;
    const char* want;
  } cases[] = {
      {"Claude", "  CLAUDE:  Rename to \"Summer in Lisbon\" ", "Rename to \"Summer in Lisbon\""},
      {"\u00C9mile", "\u00C9MILE: Post \"\u00C0 Bient\u00F4t\"", "Post \"\u00C0 Bient\u00F4t\""},
      {"Claude", "claude:", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(instruction_as_written(c.text, c.name), c.want) << c.text;
}

TEST(Instruction, FirstQualifyingParagraphWins) {
  std::vector<Block> blocks = {{"heading", "Claude: no"},
                               {"paragraph", "intro"},
                               {"paragraph", "Claude: first"},
                               {"paragraph", "Claude: second"}};
  auto m = find_instruction(blocks, "Claude");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->index, 2u);
  EXPECT_EQ(m->instruction, "first");
  EXPECT_FALSE(find_instruction(std::vector<Block>{{"paragraph", "x"}}, "Claude"));
}

TEST(InstructionTracker, ZeroSettleActsOnFirstSight) {
  InstructionTracker t;
  EXPECT_TRUE(t.settled("b1", "Claude: x", vorn::Clock::Instant{}, vorn::Duration{}));
  EXPECT_TRUE(t.pending().empty());
}

TEST(InstructionTracker, ActsOnlyAfterTheTextStayedUnchangedForTheSettleTime) {
  using namespace std::chrono_literals;
  InstructionTracker t;
  const auto settle = vorn::Duration::from_millis(500);
  vorn::Clock::Instant t0{};
  EXPECT_FALSE(t.settled("b", "Claude: ad", t0, settle));
  EXPECT_FALSE(t.settled("b", "Claude: add", t0 + 600ms, settle));  // text changed
  EXPECT_FALSE(t.settled("b", "Claude: add", t0 + 900ms, settle));  // only 300 ms unchanged
  // The failed check above restarted the wait.
  EXPECT_FALSE(t.settled("b", "Claude: add", t0 + 1300ms, settle));
  EXPECT_TRUE(t.settled("b", "Claude: add", t0 + 1800ms, settle));
  t.mark_handled("b");
  EXPECT_TRUE(t.is_handled("b"));
  EXPECT_TRUE(t.pending().empty());
}

}  // namespace
}  // namespace vorn_agent
