/*
 * Checks both dump forms against one sample document that has a body, three versions and one run.
 * The sample is written by two actors in turn, so the history shows whether names are decoded and
 * kept in order. The text is compared whole, which fixes its exact layout, while the JSON is
 * parsed and probed member by member.
 */
#include "tools/room/dump.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "host/folio/genesis.h"
#include "host/folio/history.h"
#include "host/ui/history_source.h"
#include "tools/room/room_host.h"

namespace vorn_room {
namespace {

// Builds the document as the host "Writer", then reloads its bytes and continues as "Claude". The
// actor must change before the run is recorded, or the last version would be credited to Writer.
crdt::Document sample() {
  vorn::FakeClock clock(1'765'620'000'000);  // 2025-12-13T10:00:00Z
  vorn_wire::Route route{"so.vorn.word-processor", "r", std::nullopt};
  auto host = *RoomHost::from_markdown("Writer", route, "# Plan\n\nShip it.\n", clock);
  crdt::Document doc = *crdt::Document::load(host.save());
  EXPECT_TRUE(doc.set_actor(crdt::ActorId("Claude")).ok());
  // The assigner's hex is one byte shorter than Writer's id, which is why the expected text says
  // "Write".
  vorn_ui::history_source::runs::RunDetails run{"make a table", "436c61756465", "5772697465",
                                                "make a table", "no api key"};
  EXPECT_TRUE(vorn_ui::history_source::runs::record_run_with_details(
                  doc, run, {{"so.vorn.word-processor", "Open document", "insert paragraph", "ab"}})
                  .ok());
  // No message is given, so the expected history line ends in "-".
  folio::history::commit_stamped(doc, clock);
  return doc;
}

TEST(Dump, TextShowsBodyHistoryAndRuns) {
  auto text = dump_text(sample());
  ASSERT_TRUE(text.ok()) << text.error().chain();
  EXPECT_EQ(*text,
            "# Plan\n\nShip it.\n\n"
            "History:\n"
            "folio-schema-genesis 1970-01-01T00:00:00Z folio: schema genesis\n"
            "Writer 2025-12-13T10:00:00Z imported markdown\n"
            "Claude 2025-12-13T10:00:00Z -\n"
            "\nRuns:\n"
            "- make a table (assigned by Write): no api key\n"
            "  - so.vorn.word-processor / Open document: insert paragraph [ab]\n");
}

TEST(Dump, JsonCarriesTheSameMembers) {
  auto text = dump_json(sample());
  ASSERT_TRUE(text.ok());
  auto json = nlohmann::json::parse(*text);
  EXPECT_EQ(json["markdown"], "# Plan\n\nShip it.\n");
  ASSERT_EQ(json["blocks"].size(), 2u);
  EXPECT_EQ(json["blocks"][0]["kind"], "heading");
  EXPECT_EQ(json["blocks"][1]["text"], "Ship it.");
  EXPECT_FALSE(json["blocks"][1]["id"].get<std::string>().empty());
  EXPECT_EQ(json["history"].size(), 3u);
  EXPECT_EQ(json["history"][1]["author_hex"], "577269746572");
  EXPECT_EQ(json["runs"][0]["steps"][0]["entry"], "ab");
  // An empty document has no folio schema, so the dump must report an error.
  EXPECT_FALSE(dump_json(crdt::Document()).ok());
}

}  // namespace
}  // namespace vorn_room
