#include "host/folio/history.h"

#include <gtest/gtest.h>

#include "host/folio/test_util.h"

namespace folio::history {
namespace {

TEST(History, StampedCommitsListAsVersionsNewestLast) {
  folio::testing::Fixture f("alice");
  vorn::FakeClock clock(1'800'000'000'000);
  f.add("one");
  auto first = commit_stamped(f.doc, clock);
  ASSERT_TRUE(first);
  EXPECT_FALSE(commit_stamped(f.doc, clock));  // nothing staged
  clock.advance(std::chrono::seconds(5));
  f.add("two");
  ASSERT_TRUE(commit_stamped_with_message(f.doc, clock, "agent step"));

  std::vector<Version> v = versions(f.doc, crdt::ActorId("alice").to_hex());
  ASSERT_EQ(v.size(), 3u);
  EXPECT_TRUE(is_schema_genesis(f.doc, v[0].hash));
  EXPECT_FALSE(v[0].own);
  EXPECT_EQ(v[1].hash, first->to_hex());
  EXPECT_EQ(v[1].author, "616c696365");
  EXPECT_EQ(v[1].time, 1'800'000'000);
  EXPECT_FALSE(v[1].message);
  EXPECT_EQ(v[2].time, 1'800'000'005);
  EXPECT_EQ(v[2].message, "agent step");
  EXPECT_TRUE(v[2].own);
  EXPECT_FALSE(is_schema_genesis(f.doc, v[2].hash));
}

// Concurrent changes list by time, not by the order a replica received them; the newest
// few and the newest author other than one actor agree with the whole list.
TEST(History, ConcurrentChangesListByTimeAndTheNewestAgreeWithTheWholeList) {
  folio::testing::Fixture f("alice");
  vorn::FakeClock clock(1'800'000'000'000);
  f.add("shared");
  ASSERT_TRUE(commit_stamped(f.doc, clock));
  crdt::Document bob = f.doc.fork();
  ASSERT_TRUE(bob.set_actor(crdt::ActorId("bob")).ok());
  const std::string alice_hex = crdt::ActorId("alice").to_hex();
  const std::string bob_hex = crdt::ActorId("bob").to_hex();
  EXPECT_EQ(newest_author_other_than(f.doc, alice_hex), std::nullopt);  // genesis and own only

  clock.advance(std::chrono::seconds(20));
  f.add("alice's");
  ASSERT_TRUE(commit_stamped(f.doc, clock));
  vorn::FakeClock bob_clock(1'800'000'010'000);
  ASSERT_TRUE(bob.put(crdt::ObjId::root(), "note", crdt::ScalarValue::str("bob's")).ok());
  ASSERT_TRUE(commit_stamped(bob, bob_clock));
  ASSERT_TRUE(f.doc.merge(bob).ok());

  const std::vector<Version> all = versions(f.doc);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[2].author, bob_hex);  // received last, written earlier
  EXPECT_EQ(all[3].author, alice_hex);
  for (size_t count : {0u, 1u, 3u, 4u, 9u}) {
    size_t total = 0;
    const std::vector<Version> newest = newest_versions(f.doc, count, total);
    EXPECT_EQ(total, all.size());
    ASSERT_EQ(newest.size(), std::min<size_t>(count, all.size()));
    for (size_t i = 0; i < newest.size(); ++i) {
      EXPECT_EQ(newest[i].hash, all[all.size() - newest.size() + i].hash) << count;
    }
  }
  EXPECT_EQ(newest_author_other_than(f.doc, alice_hex), bob_hex);
  EXPECT_EQ(newest_author_other_than(f.doc, bob_hex), alice_hex);

  // Behind a run of one's own changes, the other author is still found.
  for (int i = 0; i < 40; ++i) {
    clock.advance(std::chrono::seconds(1));
    f.add("more");
    ASSERT_TRUE(commit_stamped(f.doc, clock));
  }
  EXPECT_EQ(newest_author_other_than(f.doc, alice_hex), bob_hex);
}

TEST(History, GenesisIsRecognisedOnlyInItsOwnShape) {
  crdt::Document doc;
  doc.set_actor(crdt::ActorId("folio-schema-genesis")).ok();
  ASSERT_TRUE(doc.put(crdt::ObjId::root(), "x", crdt::ScalarValue::int64(1)).ok());
  auto hash = doc.commit(0, std::string("something else"));
  EXPECT_FALSE(is_schema_genesis(doc, *hash));
  EXPECT_FALSE(is_schema_genesis(doc, "zz"));
}

}  // namespace
}  // namespace folio::history
