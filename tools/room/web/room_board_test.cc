/*
 * Feeds a RoomBoard hand-built presence messages and a small document, then parses the returned
 * texts and checks their fields. Parsing into plain nlohmann::json makes the comparisons
 * independent of key order. Each test uses its own board, and the steps inside a test build on
 * each other, since the board remembers what came before.
 */
#include "tools/room/web/room_board.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "host/folio/test_util.h"
#include "host/ui/history_source.h"

namespace vorn_room::web {
namespace {

using Json = nlohmann::json;
using vorn_wire::Presence;

Presence at_block(std::string name, std::string block, vorn_wire::PresenceState state) {
  return {std::move(name), vorn_wire::ParagraphLocation{"wp_block", std::move(block)},
          std::move(state)};
}

// Walks two names through the table: one placed by a caret, one by a selection, then the first
// removed by idle.
TEST(RoomBoard, CaretsFollowPresenceUntilIdle) {
  RoomBoard board;
  auto first = board.on_presence(at_block("Claude", "b1", vorn_wire::Caret{3}), 0);
  ASSERT_TRUE(first);
  EXPECT_EQ(Json::parse(*first)["carets"],
            Json::parse(R"([{"name":"Claude","block":"b1","at":3,"to":null}])"));
  auto moved = board.on_presence(at_block("<script>", "b2", vorn_wire::Selection{1, 4}), 0);
  ASSERT_TRUE(moved);
  EXPECT_EQ(Json::parse(*moved)["carets"].size(), 2u);
  // The table is ordered by name in byte order and '<' (0x3C) sorts before 'C' (0x43), so the
  // later arrival comes first. The name also comes through unescaped.
  EXPECT_EQ(Json::parse(*moved)["carets"][0]["name"], "<script>");
  EXPECT_EQ(Json::parse(*moved)["carets"][0]["to"], 4);

  // The room location says nothing of a caret; idle removes it.
  Presence joined{"Claude", vorn_wire::RoomLocation{"room"}, vorn_wire::Caret{0}};
  EXPECT_FALSE(board.on_presence(joined, 0));
  Presence idle{"Claude", vorn_wire::RoomLocation{"room"}, vorn_wire::Idle{}};
  auto gone = board.on_presence(idle, 0);
  ASSERT_TRUE(gone);
  // Only "<script>" is left. The size would also be 1 had the wrong name been removed, as the name
  // is not checked here.
  EXPECT_EQ(Json::parse(*gone)["carets"].size(), 1u);
  EXPECT_FALSE(board.on_presence(idle, 0)) << "already gone";
}

TEST(RoomBoard, ActivityIsLoggedWithItsStateAndBounded) {
  RoomBoard board;
  vorn_wire::ActivityRecord record;
  record.action_id = "word-processor.edit";
  record.label = "insert paragraph";
  record.app_label = "Word Processor";
  record.resource_kind = "word-processor.document";
  record.state = vorn_wire::ActivityFailed{"no_change", "The operation made no change"};
  Presence p{"Claude", vorn_wire::ResourceLocation{"app", "word-processor.document"}, record};
  auto entry = board.on_presence(p, 1234);
  ASSERT_TRUE(entry);
  EXPECT_EQ(Json::parse(*entry)["entry"],
            Json::parse(R"({"name":"Claude","action":"word-processor.edit",
              "label":"insert paragraph","app":"Word Processor","state":"failed",
              "code":"no_change","text":"The operation made no change","at":1234})"));
  // One entry is logged above and 210 more here, 211 in all, so the oldest 11 must have been
  // dropped to leave 200.
  for (size_t i = 0; i < RoomBoard::kMaxActivity + 10; ++i) board.on_presence(p, 0);
  EXPECT_EQ(Json::parse(board.activity_json())["entries"].size(), RoomBoard::kMaxActivity);
}

TEST(RoomBoard, RunsCarryTheRunIdOfTheirChanges) {
  folio::testing::Fixture d("Claude");
  std::string block = d.add("x");
  // The message holds "agent-run:" and the block id, the same text the test later expects as the
  // run's id.
  d.doc.commit(1, "Agent task — agent-run:" + block + ": claude: add a row");
  auto entry = vorn_ui::history_source::newest_entry_id(d.doc);
  ASSERT_TRUE(entry);
  namespace runs = vorn_ui::history_source::runs;
  // Actor ids go in as hex. "Claude" and "Writer" are printable, so the board must show them as
  // names and not as hex.
  ASSERT_TRUE(
      runs::record_run_with_details(d.doc,
                                    {"add a row", crdt::ActorId("Claude").to_hex(),
                                     crdt::ActorId("Writer").to_hex(), "add a row", "keywords"},
                                    {{"app", "Open document", "insert paragraph", *entry}})
          .ok());
  d.doc.commit(2);

  RoomBoard board;
  auto shown = board.on_document(d.doc);
  ASSERT_TRUE(shown);
  Json run = Json::parse(*shown)["runs"][0];
  EXPECT_EQ(run["run"], "agent-run:" + block);
  EXPECT_EQ(run["by"], "Claude");
  EXPECT_EQ(run["assigned_by"], "Writer");
  EXPECT_EQ(run["steps"][0]["description"], "insert paragraph");
  // The second call builds the same text as the first, so it must answer with nothing.
  EXPECT_FALSE(board.on_document(d.doc)) << "unchanged";
}

}  // namespace
}  // namespace vorn_room::web
