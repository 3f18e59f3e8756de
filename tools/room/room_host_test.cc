/*
 * Plays two hosts against each other without a broker: what one host returns is wrapped as a
 * mutation and handed to the other. The tests cover merging, missing history, the choice of which
 * requests to answer, and saved bytes that must be turned down.
 */
#include "tools/room/room_host.h"

#include <gtest/gtest.h>

namespace vorn_room {
namespace {

using vorn_wire::DocumentMutation;
using vorn_wire::MutationKind;
using vorn_wire::Route;

const Route kRoute{"so.vorn.word-processor", "6f1c1a52-8d4e-4c43-9d43-3d3b0c2c9d11", std::nullopt};

// Takes a snapshot or an update only. A DocumentRequest carries no bytes, and std::get would throw
// on it, so the second message of on_join cannot be passed here.
vorn_wire::Bytes bytes_of(const Outgoing& o) {
  if (auto* s = std::get_if<vorn_wire::DocumentSnapshot>(&o.message)) return s->bytes;
  return std::get<vorn_wire::DocumentUpdate>(o.message).bytes;
}

// Turns a sent message into what a receiving host sees. Passing another route gives a mutation
// addressed elsewhere.
DocumentMutation mutation(const Outgoing& o, Route route = kRoute) {
  return {MutationKind::kOtherRoute, std::move(route), bytes_of(o), "peer"};
}

TEST(RoomHost, PeersOnOneRouteConvergeThroughSnapshotsAndUpdates) {
  vorn::FakeClock clock;
  auto a = RoomHost::from_markdown("Writer", kRoute, "# Notes\n\n- one\n- two\n", clock);
  ASSERT_TRUE(a.ok()) << a.error().chain();
  // Starting from the saved bytes gives both hosts the same history, so an update from one can be
  // applied by the other.
  auto b = RoomHost::from_saved("Editor", kRoute, a->save());
  ASSERT_TRUE(b.ok()) << b.error().chain();

  std::vector<Outgoing> out;
  auto typed = b->type_paragraph("from b", clock);
  ASSERT_TRUE(typed.ok());
  auto lines = a->on_mutation(mutation(*typed), out);
  ASSERT_TRUE(lines.ok());
  ASSERT_EQ(lines->size(), 1u);
  // The line names the actor who made the change, Editor, and not the sender of the mutation,
  // which is "peer".
  EXPECT_NE((*lines)[0].find("by Editor"), std::string::npos) << (*lines)[0];
  EXPECT_TRUE(out.empty());

  // Concurrent edits on both sides, exchanged as whole snapshots.
  ASSERT_TRUE(a->type_paragraph("from a", clock).ok());
  ASSERT_TRUE(b->type_paragraph("again b", clock).ok());
  std::vector<Outgoing> join_a = a->on_join();
  ASSERT_TRUE(b->on_mutation(mutation(join_a[0]), out).ok());
  // This snapshot is taken after b has merged, so it brings a the paragraph "again b" on top of
  // their common history.
  ASSERT_TRUE(a->on_mutation(mutation(b->on_join()[0]), out).ok());
  EXPECT_EQ(a->markdown(), b->markdown());
  // Guards against the two sides being equal merely because both lost the text.
  EXPECT_NE(a->markdown().find("from b"), std::string::npos);
}

TEST(RoomHost, IgnoresOtherRoutesAndAsksForMissingHistory) {
  vorn::FakeClock clock;
  auto a = *RoomHost::from_markdown("Writer", kRoute, "text\n", clock);
  auto b = *RoomHost::from_saved("Editor", kRoute, a.save());
  auto first = *b.type_paragraph("1", clock);
  auto second = *b.type_paragraph("2", clock);

  std::vector<Outgoing> out;
  // The room is the same and only the app differs, which is enough for the mutation to be ignored.
  Route chat{"so.vorn.chat", kRoute.room_id, std::nullopt};
  EXPECT_TRUE(a.on_mutation(mutation(first, chat), out)->empty());
  // The second update depends on the first, which `a` has not seen.
  EXPECT_TRUE(a.on_mutation(mutation(second), out)->empty());
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<vorn_wire::DocumentRequest>(out[0].message));
  // The first update releases the second, which was held back until now, so two changes are
  // reported.
  EXPECT_EQ(a.on_mutation(mutation(first), out)->size(), 2u);

  DocumentMutation garbage{MutationKind::kOtherRoute, kRoute, {1, 2, 3}, "peer"};
  EXPECT_FALSE(a.on_mutation(garbage, out).ok());
}

TEST(RoomHost, AnswersSnapshotRequestsForItsOwnAppAndRecordOnly) {
  vorn::FakeClock clock;
  Route with_record = kRoute;
  with_record.record = "file:/tmp/a.md";
  auto host = *RoomHost::from_markdown("Writer", with_record, "x\n", clock);
  EXPECT_TRUE(host.on_snapshot_request({kRoute.app_id, "file:/tmp/a.md", "agent"}));
  // A request without a record does not match a host that has one.
  EXPECT_FALSE(host.on_snapshot_request({kRoute.app_id, std::nullopt, "agent"}));
  EXPECT_FALSE(host.on_snapshot_request({"so.vorn.chat", "file:/tmp/a.md", "agent"}));
  auto answer = host.on_snapshot_request({kRoute.app_id, "file:/tmp/a.md", "agent"});
  // The answer goes to the host's full route, record included.
  EXPECT_EQ(answer->to, with_record);
}

TEST(RoomHost, RefusesASavedDocumentWithoutTheSchema) {
  crdt::Document chat;
  // The bytes load as a document but lack the word-processor schema, so the failure comes when the
  // model is opened. The last check fails earlier, while loading.
  ASSERT_TRUE(chat.put(crdt::ObjId::root(), "seeded", crdt::ScalarValue::boolean(true)).ok());
  auto host = RoomHost::from_saved("Writer", kRoute, chat.save());
  ASSERT_FALSE(host.ok());
  EXPECT_NE(host.error().chain().find("chat document"), std::string::npos);
  EXPECT_FALSE(RoomHost::from_saved("Writer", kRoute, "not a document").ok());
}

}  // namespace
}  // namespace vorn_room
