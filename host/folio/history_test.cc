/*
 * Checks that stamped commits come back as versions in order with the right author, time and
 * message, and that the genesis test rejects changes that merely resemble it.
 */
#include "host/folio/history.h"

#include <gtest/gtest.h>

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
