/*
 * Checks the parser on good and bad lines, then plays scripts against a real RoomHost with a
 * FakeClock. Time moves only when a test advances the clock, so each expected count of updates is
 * exact.
 */
#include "tools/room/person_script.h"

#include <gtest/gtest.h>

namespace vorn_room {
namespace {

using namespace std::chrono_literals;

const vorn_wire::Route kRoute{"so.vorn.word-processor", "6f1c1a52-8d4e-4c43-9d43-3d3b0c2c9d11",
                              std::nullopt};

TEST(PersonScript, ReadsItsStepsAndNamesTheLineThatDoesNot) {
  auto steps = parse_person_script(
      "# a person\n\nwait 200\ntype Claude: add a row\nkeys 150 Claude: hi\r\n"
      "await Claude: I\nappend Claude: I | Thanks.\n");
  ASSERT_TRUE(steps.ok()) << steps.error().chain();
  EXPECT_EQ(*steps, (std::vector<ScriptStep>{
                        {ScriptStep::kWait, 200ms, "", ""},
                        {ScriptStep::kType, 0ms, "Claude: add a row", ""},
                        {ScriptStep::kKeys, 150ms, "Claude: hi", ""},
                        {ScriptStep::kAwait, 0ms, "Claude: I", ""},
                        {ScriptStep::kAppend, 0ms, "Thanks.", "Claude: I"},
                    }));
  // Covers a missing number, a negative one, one with a unit, keys and type without text, append
  // without a bar, and an unknown verb. The good first line makes the reported number 2.
  for (const char* bad : {"wait", "wait -1", "wait 2s", "keys 150", "type", "append x", "jump 3"}) {
    auto refused = parse_person_script(std::string("wait 1\n") + bad + "\n");
    ASSERT_FALSE(refused.ok()) << bad;
    EXPECT_EQ(refused.error().message(), std::string("line 2 of the script does not read: ") + bad);
  }
}

// Follows one script through all its steps, checking both the updates handed out and the text in
// the host.
TEST(PersonScript, PlaysKeystrokesAwaitsAndAppendsAsTimePasses) {
  vorn::FakeClock clock;
  auto host = *RoomHost::from_markdown("Person", kRoute, "Intro\n", clock);
  PersonScript script(*parse_person_script(
      "keys 150 Claude: héllo\nawait Claude: I\nappend Claude: I | Thanks.\nwait 100\n"));
  auto body = [&] {
    std::vector<std::string> texts;
    for (const auto& b : *host.body()) texts.push_back(b.text);
    return texts;
  };
  // "Claude: héllo" is four keystrokes of three characters and one of one.
  std::vector<size_t> updates;
  // The calls type "Cla", "ude", ": h", "éll" and "o". The fifth also goes on to the await, which
  // finds no match, so the sixth has nothing to send.
  for (int i = 0; i < 6; ++i) {
    updates.push_back(script.advance(host, clock)->size());
    clock.advance(150ms);
  }
  EXPECT_EQ(updates, (std::vector<size_t>{1, 1, 1, 1, 1, 0}));
  EXPECT_EQ(body(), (std::vector<std::string>{"Intro", "Claude: héllo"}));

  EXPECT_TRUE(script.advance(host, clock)->empty());  // nothing starts with "Claude: I" yet
  ASSERT_TRUE(host.type_paragraph("Claude: I did it.", clock).ok());
  // This one call finishes the await, plays the append and starts the wait, but only the append
  // makes an update.
  EXPECT_EQ(script.advance(host, clock)->size(), 1u);
  EXPECT_EQ(body().back(), "Claude: I did it.Thanks.");
  EXPECT_FALSE(script.done());
  // The wait began at the clock's present time, so exactly 100 ms is enough.
  clock.advance(100ms);
  EXPECT_TRUE(script.advance(host, clock)->empty());
  EXPECT_TRUE(script.done());
}

TEST(PersonScript, AnAwaitThatRunsOutIsAnError) {
  vorn::FakeClock clock;
  auto host = *RoomHost::from_markdown("Person", kRoute, "Intro\n", clock);
  PersonScript script(*parse_person_script("await never\n"));
  // This first call starts the await's time; without it the later call would start at zero and not
  // run out.
  EXPECT_TRUE(script.advance(host, clock).ok());
  clock.advance(kMaxAwait);
  auto out = script.advance(host, clock);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().message(), "no paragraph started with \"never\" within 30 s");
}

}  // namespace
}  // namespace vorn_room
