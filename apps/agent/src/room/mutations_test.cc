/*
 * Checks the document rules on a joined session, with separate fixture documents playing the host
 * or a peer. Some tests send saves through the broker and apply them with step(), which covers the
 * routing by mutation kind; others call the rule under test directly to see its changed flag. The
 * snapshot tests build on the same session and look at what reaches the broker. Results are judged
 * by block texts, heads and incremental saves.
 */
#include "apps/agent/src/room/mutations.h"

#include <gtest/gtest.h>

#include "apps/agent/src/testing/session_test_util.h"
#include "host/folio/test_util.h"

namespace vorn_agent {
namespace {

using namespace vorn_wire;
using testing::SessionFixture;

class Mutations : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    session_.emplace(join_with(config()));
    at_broker();
  }
  // Takes what the broker delivered and applies it as the document rules do.
  void step() {
    // A failed ASSERT here leaves step() but not the calling test, so the tests go on to check the
    // resulting state themselves.
    auto event = session_->link.wire.next_event(std::chrono::milliseconds(100));
    ASSERT_TRUE(event.ok() && event->has_value());
    auto applied = apply_document_mutation(session_->replicas, **event);
    EXPECT_TRUE(applied.ok()) << applied.error().chain();
  }
  std::vector<std::string> document_texts() {
    std::vector<std::string> out;
    auto blocks = session_->replicas.document_blocks();
    // ASSERT needs a function returning void, hence the EXPECT followed by an early return.
    EXPECT_TRUE(blocks.ok());
    if (!blocks.ok()) return out;
    for (const auto& block : *blocks) out.push_back(block.text);
    return out;
  }

  std::optional<RoomSession> session_;
};

// Saving also moves the host's save point, so two calls with an edit between them give two
// separate updates, the second depending on the first.
std::string changes_of(crdt::Document& doc) { return doc.save_incremental(); }

TEST_F(Mutations, TheFirstWordProcessorDocumentIsTheAgentsAndLaterOnesMergeIntoIt) {
  folio::testing::Fixture host;
  host.add("Shopping list");
  const std::string first = host.doc.save();
  deliver_mutation(MutationKind::kOwnRoute, first);
  step();
  ASSERT_NE(session_->replicas.document(), nullptr);
  // The replica is written under the agent's name, not under the actor that made the document.
  EXPECT_EQ(session_->replicas.document()->doc.actor(), crdt::ActorId("Claude"));
  EXPECT_EQ(session_->replicas.document()->adapter, adapter_by_short_name("word-processor"));
  EXPECT_TRUE(logged("INFO vorn_agent::session: received the document bytes=" +
                     std::to_string(first.size())));
  EXPECT_TRUE(session_->replicas.app_replicas().empty());

  host.add("milk");
  // A whole save again, not just the new block; it shares its history with the held document, so
  // it merges and does not replace it.
  deliver_mutation(MutationKind::kOwnRoute, host.doc.save());
  step();
  EXPECT_EQ(document_texts(), (std::vector<std::string>{"Shopping list", "milk"}));
  // Merged changes are the room's already: the agent's next update carries none of them.
  EXPECT_EQ(session_->replicas.document()->doc.save_incremental(), "");
}

TEST_F(Mutations, TheSameWholeDocumentAgainChangesNothingButStillCounts) {
  folio::testing::Fixture host;
  host.add("Shopping list");
  const std::string saved = host.doc.save();
  deliver_mutation(MutationKind::kOwnRoute, saved);
  step();
  // The agent writes meanwhile; a repeated answer neither undoes nor carries that.
  auto blocks = session_->replicas.document_blocks();
  ASSERT_TRUE(blocks.ok());
  crdt::Document& doc = session_->replicas.document()->doc;
  auto text = folio::model::block_obj(doc, *session_->replicas.document_model(), (*blocks)[0].id);
  // Inserts at position 0 and deletes nothing, giving the agent's replica an edit that the host's
  // document lacks.
  ASSERT_TRUE(doc.splice_text(*text, 0, 0, "My ").ok());
  doc.commit(1);
  // The bytes equal the last whole document, so the hash comparison answers true before any merge.
  EXPECT_EQ(*apply_own_route_mutation(session_->replicas, saved), true);
  EXPECT_EQ(document_texts(), (std::vector<std::string>{"My Shopping list"}));
  EXPECT_EQ(doc.save_incremental(), "");

  host.add("milk");
  // The added block changes the bytes and so the hash, which sends this save through a real merge:
  // the agent's "My " and the host's "milk" both survive.
  EXPECT_EQ(*apply_own_route_mutation(session_->replicas, host.doc.save()), true);
  EXPECT_EQ(document_texts(), (std::vector<std::string>{"My Shopping list", "milk"}));
}

TEST_F(Mutations, IncrementalChangesApplyOnlyWhenEverythingTheyNeedIsHeld) {
  folio::testing::Fixture host;
  host.add("one");
  deliver_mutation(MutationKind::kOwnRoute, host.doc.save());
  step();
  host.add("two");
  const std::string second = changes_of(host.doc);
  host.add("three");
  const std::string third = changes_of(host.doc);

  EXPECT_FALSE(apply_other_route_mutation(session_->replicas, third));  // needs `second`
  // Nothing is left queued, so the refused change cannot surface by itself once its dependency
  // arrives; it has to be delivered again, as it is below.
  EXPECT_EQ(session_->replicas.document()->doc.queued_count(), 0u);
  EXPECT_FALSE(apply_other_route_mutation(session_->replicas, "not changes at all"));
  EXPECT_TRUE(apply_other_route_mutation(session_->replicas, second));
  // The replica could apply these changes, but its heads would stay the same, and that counts as
  // unchanged.
  EXPECT_FALSE(apply_other_route_mutation(session_->replicas, second));  // nothing new
  EXPECT_TRUE(apply_other_route_mutation(session_->replicas, third));
  EXPECT_EQ(document_texts(), (std::vector<std::string>{"one", "two", "three"}));
}

TEST_F(Mutations, StatesNoApplicationClaimsAreIgnored) {
  crdt::Document plain;
  ASSERT_TRUE(plain.put(crdt::ObjId::root(), "title", crdt::ScalarValue::str("x")).ok());
  // Three ways to go unclaimed: a document that loads but fits no application, bytes that are no
  // document, and no bytes. The hex escape ends at the g, so the second is one byte and seven
  // letters, 8 in all.
  for (const std::string& bytes : {plain.save(), std::string("\x85garbage", 8), std::string()}) {
    auto changed = apply_own_route_mutation(session_->replicas, bytes);
    ASSERT_TRUE(changed.ok());
    EXPECT_FALSE(*changed);
  }
  // With no document taken, each round of the loop met the first-document rule anew.
  EXPECT_EQ(session_->replicas.document(), nullptr);
  EXPECT_TRUE(session_->replicas.app_replicas().empty());
  EXPECT_TRUE(
      logged("DEBUG vorn_agent::session: ignored a peer's state: no app here claims it "
             "bytes="));
}

TEST_F(Mutations, AnEventWithoutAMutationIsAnError) {
  // A Presence event carries no mutation, which stands for an event routed here by mistake.
  auto changed = apply_document_mutation(session_->replicas, CollabEvent(Presence{}));
  ASSERT_FALSE(changed.ok());
  EXPECT_EQ(changed.error().message(), "document event lost its mutation");
}

TEST_F(Mutations, APeersWholeDocumentBecomesOrMergesIntoItsApplicationsReplica) {
  folio::testing::Fixture peer("bob");
  peer.add("a peer's page");
  // The peer's save has the word-processor schema and would become the agent's document on the own
  // route; through this entry it must land among the application replicas.
  EXPECT_TRUE(apply_peer_state(session_->replicas, peer.doc.save()));
  ASSERT_EQ(session_->replicas.app_replicas().count("word-processor"), 1u);
  // The reference is kept across the second apply, which works because the held replica is merged
  // in place and not swapped for a new one.
  const Replica& replica = session_->replicas.app_replicas().at("word-processor");
  EXPECT_EQ(replica.doc.actor(), crdt::ActorId("Claude"));
  EXPECT_TRUE(
      logged("INFO vorn_agent::session: a second application's document joined the room "
             "app=word-processor bytes="));

  peer.add("more");
  EXPECT_TRUE(apply_peer_state(session_->replicas, peer.doc.save()));
  EXPECT_EQ(session_->replicas.app_replicas().size(), 1u);
  // Equal heads show that the merge took everything and that holding the replica under the agent's
  // name added no change to it.
  EXPECT_EQ(replica.doc.heads(), peer.doc.heads());
  EXPECT_EQ(session_->replicas.document(),
            nullptr);  // a peer's state is never the agent's document
}

class SnapshotRequests : public Mutations {
 protected:
  // Empties the broker's inbox, so each call reports the snapshots sent since the previous one.
  std::vector<DocumentSnapshot> snapshots() {
    std::vector<DocumentSnapshot> out;
    for (auto& m : at_broker()) {
      if (auto* s = std::get_if<DocumentSnapshot>(&m)) out.push_back(*s);
    }
    return out;
  }
  // The absent record matches the one the session joined with; together with the app id it selects
  // the agent's own document.
  SnapshotRequest own() const { return {"so.vorn.word-processor", std::nullopt, "peer"}; }
};

TEST_F(SnapshotRequests, TheDocumentGoesToTheRoomOnlyWhenHeld) {
  ASSERT_TRUE(answer_snapshot_request(session_->link, session_->replicas, own()).ok());
  EXPECT_TRUE(snapshots().empty());

  folio::testing::Fixture host;
  host.add("hello");
  ASSERT_TRUE(*apply_own_route_mutation(session_->replicas, host.doc.save()));
  ASSERT_TRUE(answer_snapshot_request(session_->link, session_->replicas, own()).ok());
  auto sent = snapshots();
  ASSERT_EQ(sent.size(), 1u);
  // Without a target the snapshot goes to the room, unlike the answer from an application replica.
  EXPECT_FALSE(sent[0].target.has_value());
  auto loaded = crdt::Document::load(
      std::string_view(reinterpret_cast<const char*>(sent[0].bytes.data()), sent[0].bytes.size()));
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded->heads(), session_->replicas.document()->doc.heads());

  // A present record is not the absent one the agent joined with.
  ASSERT_TRUE(
      answer_snapshot_request(session_->link, session_->replicas, {own().app_id, "file:/a", "peer"})
          .ok());
  ASSERT_TRUE(answer_snapshot_request(session_->link, session_->replicas,
                                      {"so.vorn.chat", std::nullopt, "peer"})
                  .ok());
  // Covers both requests above: one has the right app but another record, the other names an app
  // for which no replica is held.
  EXPECT_TRUE(snapshots().empty());
}

TEST_F(SnapshotRequests, AnAppReplicaGoesToTheRequestingRouteOnly) {
  folio::testing::Fixture peer("bob");
  peer.add("the other one");
  ASSERT_TRUE(apply_peer_state(session_->replicas, peer.doc.save()));

  // The app id is the session's own but the record is not, so the own-document branch is passed
  // over and the replica is found by app id alone.
  ASSERT_TRUE(answer_snapshot_request(session_->link, session_->replicas,
                                      {"so.vorn.word-processor", "file:/b", "peer"})
                  .ok());
  auto sent = snapshots();
  ASSERT_EQ(sent.size(), 1u);
  // App and record come from the request and the room from the link.
  EXPECT_EQ(sent[0].target, (Route{"so.vorn.word-processor", kRoom, "file:/b"}));
}

}  // namespace
}  // namespace vorn_agent
