#include "host/folio/history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>

#include "host/folio/test_util.h"

namespace folio::history {
namespace {

TEST(History, StampedCommitsListAsVersionsNewestLast) {
  folio::testing::Fixture f("alice");
  // The fake clock is set in milliseconds while commits are stamped in seconds, so this start
  // reads back as 1'800'000'000.
  vorn::FakeClock clock(1'800'000'000'000);
  f.add("one");
  auto first = commit_stamped(f.doc, clock);
  ASSERT_TRUE(first);
  EXPECT_FALSE(commit_stamped(f.doc, clock));  // nothing staged
  clock.advance(std::chrono::seconds(5));
  f.add("two");
  ASSERT_TRUE(commit_stamped_with_message(f.doc, clock, "agent step"));

  std::vector<Version> v = versions(f.doc, crdt::ActorId("alice").to_hex());
  // The genesis and the two commits make three; the commit with nothing staged adds no version.
  ASSERT_EQ(v.size(), 3u);
  EXPECT_TRUE(is_schema_genesis(f.doc, v[0].hash));
  EXPECT_FALSE(v[0].own);
  EXPECT_EQ(v[1].hash, first->to_hex());
  // The hex form of the ASCII bytes of "alice".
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

// The order the list must have, worked out from get_changes() alone: Kahn's algorithm,
// the earliest (time, hash) first among the changes whose dependencies are listed.
std::vector<std::string> reference_order(const crdt::Document& doc) {
  std::vector<crdt::Change> left = doc.get_changes();
  std::set<crdt::ChangeHash> listed;
  std::vector<std::string> out;
  while (!left.empty()) {
    auto ready = [&](const crdt::Change& c) {
      return std::all_of(c.deps.begin(), c.deps.end(),
                         [&](const crdt::ChangeHash& d) { return listed.count(d) > 0; });
    };
    auto best = left.end();
    for (auto it = left.begin(); it != left.end(); ++it) {
      if (ready(*it) &&
          (best == left.end() || std::tie(it->time, it->hash) < std::tie(best->time, best->hash))) {
        best = it;
      }
    }
    listed.insert(best->hash);
    out.push_back(best->hash.to_hex());
    left.erase(best);
  }
  return out;
}

TEST(History, BranchesAndMergesListInTheReferenceOrder) {
  // Three writers fork from each other and merge in turns; clocks repeat seconds.
  std::vector<crdt::Document> docs(3);
  for (size_t a = 0; a < docs.size(); ++a) {
    ASSERT_TRUE(docs[a].set_actor(crdt::ActorId("writer" + std::to_string(a))).ok());
  }
  uint32_t seed = 7;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  for (int round = 0; round < 60; ++round) {
    crdt::Document& d = docs[next() % docs.size()];
    ASSERT_TRUE(d.put(crdt::ObjId::root(), "k" + std::to_string(next() % 5),
                      crdt::ScalarValue::int64(round))
                    .ok());
    d.commit(1'000 + next() % 4);
    if (next() % 3 == 0) ASSERT_TRUE(docs[next() % docs.size()].merge(d).ok());
  }
  for (size_t a = 1; a < docs.size(); ++a) ASSERT_TRUE(docs[0].merge(docs[a]).ok());
  std::vector<std::string> listed;
  for (const Version& v : versions(docs[0])) listed.push_back(v.hash);
  EXPECT_EQ(listed, reference_order(docs[0]));
  size_t total = 0;
  const std::vector<Version> newest = newest_versions(docs[0], 10, total);
  ASSERT_EQ(newest.size(), 10u);
  EXPECT_EQ(newest.front().hash, listed[total - 10]);
}

// The newest versions are kept beside the document and listed again from there: they
// must agree with a copy that keeps nothing, as changes and merges arrive.
TEST(History, TheNewestListedAgainAgreeWithAFreshListing) {
  folio::testing::Fixture f("alice");
  vorn::FakeClock clock(1'800'000'000'000);
  crdt::Document bob = f.doc.fork();
  ASSERT_TRUE(bob.set_actor(crdt::ActorId("bob")).ok());
  const std::string alice_hex = crdt::ActorId("alice").to_hex();
  auto hashes = [](const std::vector<Version>& v) {
    std::vector<std::string> out;
    for (const Version& x : v) out.push_back(x.hash + (x.own ? "+" : "") + x.message.value_or(""));
    return out;
  };
  for (int round = 0; round < 6; ++round) {
    clock.advance(std::chrono::seconds(3));
    f.add("alice " + std::to_string(round));
    ASSERT_TRUE(commit_stamped_with_message(f.doc, clock, "a" + std::to_string(round)));
    if (round % 2 == 1) {
      vorn::FakeClock bob_clock(1'800'000'000'000 + 1000 * round);
      ASSERT_TRUE(bob.put(crdt::ObjId::root(), "n", crdt::ScalarValue::str("b")).ok());
      ASSERT_TRUE(commit_stamped(bob, bob_clock));
      ASSERT_TRUE(f.doc.merge(bob).ok());
    }
    size_t total = 0, fresh_total = 0;
    const crdt::Document copy = f.doc;  // a copy's derived-data slot starts empty
    EXPECT_EQ(hashes(newest_versions(f.doc, 4, total, alice_hex)),
              hashes(newest_versions(copy, 4, fresh_total, alice_hex)));
    EXPECT_EQ(total, fresh_total);
    // Asked for another actor, the same versions are marked for that one.
    EXPECT_EQ(hashes(newest_versions(f.doc, 4, total)),
              hashes(newest_versions(copy, 4, fresh_total)));
  }
}

TEST(History, GenesisIsRecognisedOnlyInItsOwnShape) {
  crdt::Document doc;
  // Actor, sequence number and empty dependencies all match the genesis here, so only the message
  // can tell this change apart.
  doc.set_actor(crdt::ActorId("folio-schema-genesis")).ok();
  ASSERT_TRUE(doc.put(crdt::ObjId::root(), "x", crdt::ScalarValue::int64(1)).ok());
  auto hash = doc.commit(0, std::string("something else"));
  EXPECT_FALSE(is_schema_genesis(doc, *hash));
  EXPECT_FALSE(is_schema_genesis(doc, "zz"));
}

}  // namespace
}  // namespace folio::history
