/*
 * Checks that a chat fixture survives the trip into a document and back, that a malformed one is
 * refused with a message locating the fault, and that a host built from a fixture takes part in a
 * room. The first and last tests share one fixture text; the middle one uses small broken texts of
 * its own. The host test plays both sides: it loads the host's saved bytes into a second document,
 * edits that one and hands the bytes back as a mutation. Order matters there, because the archived
 * flag must read false before the merge and true after it.
 */
#include "tools/room/chat_fixture.h"

#include <gtest/gtest.h>

#include "apps/chat/src/apply.h"
#include "apps/chat/src/doc.h"
#include "host/common/clock.h"
#include "tools/room/chat_host.h"

namespace vorn_room {
namespace {

// The second channel leaves out its category, topic and archived members, and "extra" names no
// field, so seeding this text also exercises the defaults and the ignored members.
constexpr std::string_view kFixture = R"({
  "workspaces": [{"id": "w", "name": "Team", "glyph": "T", "color_idx": 2, "order": 0}],
  "users": [{"id": "u1", "name": "Ann", "initials": "A", "color_idx": 1, "status": "idle",
             "agent": false}],
  "categories": [{"id": "k", "workspace": "w", "name": "Projects", "order": 0,
                  "collapsed": true}],
  "channels": [{"id": "c", "workspace": "w", "category": "", "name": "general", "topic": "hi",
                "kind": "text", "order": 0, "archived": false},
               {"id": "v", "workspace": "w", "name": "talk", "kind": "voice", "order": 1}],
  "messages": {"c": [{"id": "m1", "author": "u1", "ts": 5, "text": "hello", "parent": ""},
                     {"id": "m2", "author": "u1", "ts": 6, "text": "reply", "parent": "m1"}]},
  "extra": true
})";

TEST(ChatFixture, SeedsAndReadsBackTheSameShape) {
  crdt::Document doc;
  ASSERT_TRUE(seed_chat(doc, kFixture).ok());
  EXPECT_TRUE(chat::is_chat_document(doc));
  auto out = chat_fixture_json(doc);
  EXPECT_EQ(out["workspaces"][0]["glyph"], "T");
  EXPECT_EQ(out["users"][0]["status"], "idle");
  EXPECT_EQ(out["categories"][0]["collapsed"], true);
  EXPECT_EQ(out["channels"][1]["kind"], "voice");
  EXPECT_EQ(out["channels"][1]["topic"], "");
  const auto& m2 = out["messages"]["c"][1];
  EXPECT_EQ(m2["text"], "reply");
  EXPECT_EQ(m2["parent"], "m1");
  EXPECT_EQ(m2["ts"], 6);
  EXPECT_TRUE(m2["reactions"].empty());
  EXPECT_TRUE(m2["work"].is_null());
  // The text is a text object, as the chat application writes it.
  auto messages = chat::message_maps(doc, "c");
  EXPECT_EQ(doc.get(messages[0].second, "text")->obj_type(), crdt::ObjType::kText);
}

TEST(ChatFixture, BadFixturesNameTheirFault) {
  struct Case {
    const char* fixture;
    const char* message;
  };
  // The message is matched as a substring, so a case holds just the path and the rule broken, with
  // list positions counted from 0.
  const Case cases[] = {
      {"[", "not JSON"},
      {"[]", "must be a JSON object"},
      {R"({"workspaces": {}})", "workspaces must be a list"},
      {R"({"workspaces": [{"name": "x"}]})", "workspaces[0] needs an \"id\""},
      {R"({"channels": [{"id": "c", "order": "1"}]})", "channels[0].order must be an integer"},
      {R"({"users": [{"id": "u", "agent": 1}]})", "users[0].agent must be a boolean"},
      {R"({"messages": {"c": [{"id": "m", "text": 5}]}})", "messages.c[0].text must be a string"},
  };
  for (const Case& c : cases) {
    // A fresh document for each case, so that nothing staged before one fault can reach the next
    // case.
    crdt::Document doc;
    auto s = seed_chat(doc, c.fixture);
    ASSERT_FALSE(s.ok()) << c.fixture;
    EXPECT_NE(s.error().message().find(c.message), std::string::npos) << s.error().message();
  }
}

TEST(ChatHost, AnnouncesToTheRoomAndMergesItsRouteOnly) {
  vorn::FakeClock clock;
  vorn_wire::Route route{"so.vorn.chat", "room", std::nullopt};
  auto host = ChatHost::from_fixture("Chat", route, kFixture, clock);
  ASSERT_TRUE(host.ok()) << host.error().message();
  auto join = host->on_join();
  ASSERT_EQ(join.size(), 1u);
  EXPECT_FALSE(join[0].to);  // the whole room

  // A replica loaded from the host's own bytes shares its history, so the change made on it rests
  // on changes the host already holds. That is why the merge below applies it at once and leaves
  // out empty instead of asking the room for documents.
  crdt::Document peer = *crdt::Document::load(host->save());
  (void)peer.set_actor(crdt::ActorId("Claude"));
  ASSERT_TRUE(chat::apply_chat_action(chat::ArchiveChannel{"c", true}, peer).ok());
  peer.commit(1);
  std::string bytes = peer.save_incremental();
  vorn_wire::DocumentMutation update{vorn_wire::MutationKind::kOtherRoute, route,
                                     vorn_wire::Bytes(bytes.begin(), bytes.end()), "Claude"};
  std::vector<Outgoing> out;
  // Same bytes and same room, with another app in the route. The merge compares whole routes, so
  // nothing is applied and the result is an empty list, not an error.
  auto elsewhere = update;
  elsewhere.route.app_id = "so.vorn.photos";
  EXPECT_TRUE(host->on_mutation(elsewhere, out)->empty());
  EXPECT_FALSE(host->fixture_json()["channels"][0]["archived"]);
  auto lines = host->on_mutation(update, out);
  ASSERT_TRUE(lines.ok());
  EXPECT_EQ(lines->size(), 1u);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(host->fixture_json()["channels"][0]["archived"]);
  auto own = host->on_snapshot_request({"so.vorn.chat", std::nullopt, "Claude"});
  ASSERT_TRUE(own);
  EXPECT_EQ(own->to, route);
  // A participant asking for its own document joined later: the chat is announced again.
  auto newcomer = host->on_snapshot_request({"so.vorn.word-processor", std::nullopt, "Claude"});
  ASSERT_TRUE(newcomer);
  EXPECT_FALSE(newcomer->to);
}

}  // namespace
}  // namespace vorn_room
