/*
 * Plays the room by hand: messages one PageSession puts out are wrapped as document events and fed
 * to another, and the server-sent event texts are parsed back into JSON. A host starts from saved
 * bytes and a follower starts empty, so a change can be traced from a page request through the
 * room to a second page. The last test adds an agent's run made on a separate replica, then undoes
 * it through the host.
 */
#include "tools/room/web/page_session.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "host/folio/doc_mut.h"
#include "host/ui/history_source.h"
#include "tools/room/room_host.h"

namespace vorn_room::web {
namespace {

using Json = nlohmann::json;
using vorn_ui::collaboration::CollabEvent;
using vorn_wire::MutationKind;

const vorn_wire::Route kRoute{"so.vorn.word-processor", "6f1c1a52-8d4e-4c43-9d43-3d3b0c2c9d11",
                              std::nullopt};

// The Markdown gives two blocks, a heading and the paragraph "hello", so the tests find the
// paragraph at item index 1.
std::string brief(const vorn::Clock& clock) {
  auto host = RoomHost::from_markdown("Writer", kRoute, "# Brief\n\nhello\n", clock);
  EXPECT_TRUE(host.ok());
  return host->save();
}

// The room's delivery of what a session sent.
CollabEvent delivered(const Outgoing& o) {
  // A message that is neither a snapshot nor an update, such as a caret, leaves the bytes empty,
  // so callers pick the document message out by index.
  vorn_wire::Bytes bytes;
  if (const auto* s = std::get_if<vorn_wire::DocumentSnapshot>(&o.message)) bytes = s->bytes;
  if (const auto* u = std::get_if<vorn_wire::DocumentUpdate>(&o.message)) bytes = u->bytes;
  return CollabEvent(vorn_wire::DocumentMutation{MutationKind::kOwnRoute, kRoute, bytes, "peer"});
}

// The data of the page events called `name`.
std::vector<Json> events(const SessionOutput& out, std::string_view name) {
  std::vector<Json> found;
  // The match may lie past the start of the text, because an "id: ..." line can precede the event
  // line. The blank line at the end is whitespace to the JSON parser.
  const std::string head = "event: " + std::string(name) + "\ndata: ";
  for (const std::string& e : out.page) {
    size_t at = e.find(head);
    if (at != std::string::npos) found.push_back(Json::parse(e.substr(at + head.size())));
  }
  return found;
}

TEST(PageSession, APersonsTypingReachesTheRoomAndAFollowingPage) {
  vorn::FakeClock clock;
  auto host = PageSession::hosting("Writer", kRoute, brief(clock), clock);
  ASSERT_TRUE(host.ok()) << host.error().chain();
  PageSession follower = PageSession::following("Reader", kRoute, clock);
  SessionOutput early;
  EXPECT_EQ(follower.on_request(JoinEdit{"x"}, early).status, 409) << "no document yet";

  std::vector<Outgoing> joined = host->on_join();
  ASSERT_EQ(joined.size(), 2u);
  SessionOutput got;
  // joined[0] carries the host's document; the follower's first render of it is a reset, not a
  // list of inserts.
  follower.on_events({delivered(joined[0])}, got);
  auto first = events(got, "blocks");
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(first[0]["reset"].size(), 2u);
  const std::string para = first[0]["reset"][1]["id"];

  SessionOutput typed;
  // Inserting 6 characters at offset 5 of "hello" and deleting none puts the caret at 5 + 6 = 11,
  // the value that both the answer and the presence message carry.
  PageAnswer answer = host->on_request(SpliceEdit{para, 5, 0, " there"}, typed);
  EXPECT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(Json::parse(answer.body)["at"], 11);
  ASSERT_EQ(typed.room.size(), 2u);  // the change, then the caret
  const auto* caret = std::get_if<vorn_wire::Presence>(&typed.room[1].message);
  ASSERT_NE(caret, nullptr);
  EXPECT_EQ(caret->state, vorn_wire::PresenceState(vorn_wire::Caret{11}));
  EXPECT_EQ(events(typed, "blocks").size(), 1u);

  SessionOutput seen;
  // The follower already shows the paragraph, so this change must come as a replacement instead of
  // another reset.
  follower.on_events({delivered(typed.room[0])}, seen);
  auto change = events(seen, "blocks");
  ASSERT_EQ(change.size(), 1u);
  EXPECT_EQ(change[0]["replace"][0]["text"], "hello there");
  EXPECT_NE(follower.reset_event().find("hello there"), std::string::npos);
}

TEST(PageSession, RefusalsSendNothingAndPresenceReachesThePage) {
  vorn::FakeClock clock;
  auto host = PageSession::hosting("Writer", kRoute, brief(clock), clock);
  ASSERT_TRUE(host.ok());
  SessionOutput out;
  // No block has the id "nope", so the request must fail without leaving anything for the room or
  // the page.
  PageAnswer refused = host->on_request(SpliceEdit{"nope", 0, 0, "a"}, out);
  EXPECT_EQ(refused.status, 409);
  EXPECT_NE(Json::parse(refused.body)["error"].get<std::string>().find("no block"),
            std::string::npos);
  EXPECT_TRUE(out.room.empty());
  EXPECT_TRUE(out.page.empty());

  vorn_wire::Presence agent{"Claude", vorn_wire::ParagraphLocation{"wp_block", "b"},
                            vorn_wire::Caret{2}};
  // `out` is still empty here, so the counts below belong to this batch alone: one caret event
  // from the presence, and one room message from the two snapshot requests.
  host->on_events({CollabEvent(agent),
                   CollabEvent(vorn_wire::SnapshotRequest{kRoute.app_id, std::nullopt, "Claude"}),
                   CollabEvent(vorn_wire::SnapshotRequest{"so.vorn.chat", std::nullopt, "x"})},
                  out);
  ASSERT_EQ(events(out, "carets").size(), 1u);
  EXPECT_EQ(events(out, "carets")[0]["carets"][0]["name"], "Claude");
  EXPECT_EQ(out.room.size(), 1u) << "only its own app's snapshot is answered";
  EXPECT_NE(host->reset_event().find("\"Claude\""), std::string::npos);
}

// Claude's run on a copy of `saved`: it types into the paragraph and records the run;
// the changes as the room would deliver them.
CollabEvent agent_run(const std::string& saved, const std::string& para) {
  namespace fm = folio::model;
  namespace runs = vorn_ui::history_source::runs;
  // Loading the same saved bytes gives a replica with the host's history and block ids, so the
  // host can apply its changes and `para` names the same paragraph in both.
  crdt::Document doc = *crdt::Document::load(saved);
  EXPECT_TRUE(doc.set_actor(crdt::ActorId(std::string("Claude"))).ok());
  doc.reset_save_point();
  fm::Model model = *fm::open(doc);
  fm::IdGen ids = fm::seeded_id_gen(doc, model);
  EXPECT_TRUE(fm::DocMut(doc, model, ids).splice_text(para, 0, 0, "well, ").ok());
  // The run's id, "agent-run:instruction", sits in this commit message. The commit comes before
  // the record because the record refers to it by its hash.
  auto edit = doc.commit(1, "Agent task — agent-run:instruction: greet");
  EXPECT_TRUE(runs::record_run_with_details(
                  doc, {"greet", crdt::ActorId("Claude").to_hex(), std::nullopt, "greet", "done"},
                  {{kRoute.app_id, "Open document", "splice text", edit->to_hex()}})
                  .ok());
  doc.commit(2);
  return CollabEvent(vorn_wire::DocumentMutation{MutationKind::kOwnRoute, kRoute,
                                                 to_bytes(doc.save_incremental()), "Claude"});
}

TEST(PageSession, UndoThisRunTakesTheRunBackAsThisParticipant) {
  vorn::FakeClock clock;
  const std::string saved = brief(clock);
  auto host = PageSession::hosting("Writer", kRoute, saved, clock);
  ASSERT_TRUE(host.ok());
  const std::string para = Json::parse(
      host->reset_event().substr(host->reset_event().find("data: ") + 6))["items"][1]["id"];
  SessionOutput ran;
  host->on_events({agent_run(saved, para)}, ran);
  auto listed = events(ran, "runs");
  ASSERT_EQ(listed.size(), 1u);
  const std::string run = listed[0]["runs"][0]["run"];
  EXPECT_EQ(run, "agent-run:instruction");

  for (const std::string bad : {"agent-run:nope", "7"}) {
    SessionOutput out;
    PageAnswer refused = host->on_undo({bad}, out);
    EXPECT_EQ(refused.status, 409);
    EXPECT_EQ(Json::parse(refused.body)["error"],
              "there is no run " + bad + " in this document's history");
    EXPECT_TRUE(out.room.empty() && out.page.empty());
  }

  SessionOutput undone;
  PageAnswer answer = host->on_undo({run}, undone);
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_TRUE(Json::parse(answer.body)["result"].get<std::string>().starts_with("undid run " + run +
                                                                                " (\"greet\")"));
  // An undo sends its change without a caret, unlike typing, which sends two messages.
  ASSERT_EQ(undone.room.size(), 1u);
  EXPECT_EQ(events(undone, "blocks")[0]["replace"][0]["text"], "hello");
  // The undo is listed as a run of its own after the original, which stays in the list marked
  // undone: one run becomes two.
  auto after = events(undone, "runs")[0]["runs"];
  ASSERT_EQ(after.size(), 2u);
  EXPECT_TRUE(after[0]["undone"]);
  EXPECT_EQ(after[1]["instruction"], "Undo — greet");
  EXPECT_EQ(after[1]["undoes"], run);
  EXPECT_EQ(host->on_undo({run}, undone).status, 409) << "already undone";
}

}  // namespace
}  // namespace vorn_room::web
