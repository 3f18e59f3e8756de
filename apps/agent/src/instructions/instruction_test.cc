/*
 * Checks two halves of instruction handling: recognising a paragraph addressed to the agent by
 * name, and deciding when such a paragraph may be acted on. The recognition tests feed kinds,
 * texts and names to the matching functions and compare what is left after the colon. The tracker
 * tests replay timed looks at a document: begin_look opens a look, check judges one candidate
 * paragraph by its key, and next_due then tells when the earliest waiting one is ready. Time is
 * passed in as instants, so no test sleeps.
 */
#include "apps/agent/src/instructions/instruction.h"

#include <gtest/gtest.h>

#include <vector>

namespace vorn_agent {
namespace {

// Just the two members that find_instruction needs here; the same function also takes the document
// model's own blocks.
struct Block {
  std::string kind;
  std::string text;
};

TEST(Instruction, RecognisesTheNameAndColonWhateverTheCapitalsAndSpacing) {
  struct Case {
    const char* kind;
    const char* text;
    // nullopt means the paragraph is not addressed to the name, while an empty string means it is
    // addressed but nothing follows the colon.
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
  // A name may start with a letter of more than one byte; the remainder still begins right after
  // the colon.
  EXPECT_EQ(instruction_in("paragraph", "\u00C9MILE: hi", "\u00C9mile"), "hi");
}

TEST(Instruction, AsWrittenKeepsThePersonsCase) {
  struct Case {
    const char* name;
    const char* text;
    // Only the outer spaces go. Capitals inside the quotes must survive, because lower-casing
    // would change a title the person wants written.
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
  // The index counts all blocks, not just paragraphs: the heading is 0, the intro 1 and the first
  // match 2.
  EXPECT_EQ(m->index, 2u);
  EXPECT_EQ(m->instruction, "first");
  EXPECT_FALSE(find_instruction(std::vector<Block>{{"paragraph", "x"}}, "Claude"));
}

using Verdict = InstructionTracker::Verdict;

// One paragraph checked at a series of looks; the instruction is empty when the text is
// just the prefix.
TEST(InstructionTracker, SettleRule) {
  // One check of the paragraph, at_ms after the clock's zero instant. looked_away goes to
  // begin_look and typed_into to check; either one makes a first sighting count as typed live.
  struct Look {
    int at_ms;
    const char* text;
    Verdict want;
    bool looked_away = false;
    bool typed_into = false;
  };
  struct Case {
    const char* name;
    // Text that arrived whole waits this long; text typed live waits the larger of this and 1000
    // ms, counted from its last change. With 500, a change at 300 is due at 1300; with 2000, a
    // change at 100 is due at 2100.
    uint64_t settle_ms;
    std::vector<Look> looks;
  } cases[] = {
      {"arrives whole, settle 0", 0, {{0, "Claude: add a row", Verdict::kAct}}},
      {"typed live from the bare prefix, settle 0",
       0,
       {{0, "Claude:", Verdict::kWait},
        {150, "Claude: a", Verdict::kWait},
        {300, "Claude: ad", Verdict::kWait},
        {1299, "Claude: ad", Verdict::kWait},
        {1300, "Claude: ad", Verdict::kAct}}},
      {"seen changing, settle 0",
       0,
       {{0, "Claude: ad", Verdict::kAct},  // not taken: an earlier one was
        {100, "Claude: add", Verdict::kWait},
        {1099, "Claude: add", Verdict::kWait},
        {1100, "Claude: add", Verdict::kAct}}},
      {"checks while waiting do not restart the wait",
       500,
       {{0, "Claude: add", Verdict::kWait},
        {100, "Claude: add", Verdict::kWait},
        {499, "Claude: add", Verdict::kWait},
        {500, "Claude: add", Verdict::kAct}}},
      {"typed live waits a second even with a shorter settle",
       500,
       {{0, "Claude: ad", Verdict::kWait},
        {300, "Claude: add", Verdict::kWait},
        {1299, "Claude: add", Verdict::kWait},
        {1300, "Claude: add", Verdict::kAct}}},
      {"typed live waits a longer settle",
       2000,
       {{0, "Claude:", Verdict::kWait},
        {100, "Claude: a", Verdict::kWait},
        {2099, "Claude: a", Verdict::kWait},
        {2100, "Claude: a", Verdict::kAct}}},
      {"the bare prefix is never acted on",
       0,
       {{0, "Claude:", Verdict::kWait},
        {60'000, "Claude:", Verdict::kWait},
        {60'100, " Claude:  ", Verdict::kWait}}},
      {"first seen after looking away counts as typed live",
       0,
       {{0, "Claude: add", Verdict::kWait, true},
        {999, "Claude: add", Verdict::kWait},
        {1000, "Claude: add", Verdict::kAct}}},
      {"first seen typed into a paragraph counts as typed live",
       0,
       {{0, "Claude: ad", Verdict::kWait, false, true},
        {999, "Claude: ad", Verdict::kWait},
        {1000, "Claude: ad", Verdict::kAct}}},
  };
  for (const Case& c : cases) {
    // A new tracker for each case, since they all use the key "b" and remembered text would leak
    // from one case into the next.
    InstructionTracker t;
    const auto settle = vorn::Duration::from_millis(c.settle_ms);
    for (const Look& look : c.looks) {
      t.begin_look(look.looked_away);
      const std::string text = look.text;
      // The result is dereferenced unchecked, so each text in the table must be addressed to
      // Claude, even if nothing follows the colon.
      const bool empty = instruction_in("paragraph", text, "Claude")->empty();
      EXPECT_EQ(t.check("b", text, empty, look.typed_into,
                        vorn::Clock::Instant{} + std::chrono::milliseconds(look.at_ms), settle),
                look.want)
          << c.name << " at " << look.at_ms << " ms";
    }
  }
}

TEST(InstructionTracker, NextDueIsTheEarliestWaitingCandidateOfTheLatestLook) {
  using namespace std::chrono_literals;
  InstructionTracker t;
  const auto settle = vorn::Duration::from_millis(500);
  const vorn::Clock::Instant t0{};
  t.begin_look(false);
  EXPECT_EQ(t.check("empty", "Claude:", true, false, t0, settle), Verdict::kWait);
  EXPECT_FALSE(t.next_due(settle).has_value());  // a bare prefix is never due
  EXPECT_EQ(t.check("b", "Claude: x", false, false, t0 + 100ms, settle), Verdict::kWait);
  EXPECT_EQ(t.check("c", "Claude: y", false, false, t0 + 200ms, settle), Verdict::kWait);
  // "b" is due at 100 + 500 = 600 ms and "c" at 200 + 500 = 700 ms, so the earlier one is
  // reported.
  EXPECT_EQ(t.next_due(settle), t0 + 600ms);
  // "b" is gone from the document: only what the latest look found counts.
  t.begin_look(false);
  // Checking unchanged text at 300 ms does not move its start, so "c" stays due at 700 ms.
  EXPECT_EQ(t.check("c", "Claude: y", false, false, t0 + 300ms, settle), Verdict::kWait);
  EXPECT_EQ(t.next_due(settle), t0 + 700ms);
  // A settle time too long to add to an instant gives no due time instead of a wrapped one.
  EXPECT_FALSE(t.next_due(vorn::Duration{UINT64_MAX, 0}).has_value());

  t.mark_handled("c");
  EXPECT_EQ(t.check("c", "Claude: y", false, false, t0 + 900ms, settle), Verdict::kHandled);
  // Handling sticks to the key, not the text: new words and a zero settle time do not bring "c"
  // back.
  EXPECT_EQ(t.check("c", "Claude: other", false, false, t0 + 900ms, vorn::Duration{}),
            Verdict::kHandled);
  // The only candidate in this look is handled, so nothing is left to wait for.
  EXPECT_FALSE(t.next_due(settle).has_value());
}

}  // namespace
}  // namespace vorn_agent
