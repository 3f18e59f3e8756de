/*
 * Runs one document through staged, committed, rolled back and merged changes, and after each step
 * compares the message index with a full read. The index stays in the document between the checks,
 * so each check tests how it catches up from the one before. That makes the order of the steps,
 * and the checks made before a rollback, part of the test.
 */
#include "apps/chat/src/message_index.h"

#include <gtest/gtest.h>

#include "apps/chat/src/apply.h"
#include "apps/chat/src/doc.h"
#include "apps/chat/src/test_doc.h"

namespace chat {
namespace {

using testing::ChatDoc;

// The index answers as a full read of the document does.
void expect_agrees(const crdt::Document& doc) {
  // Some of these ids are missing at any given step, so wrong "taken" answers show up as well as
  // missed ones.
  for (std::string_view id : {"a1", "a2", "b1", "n1", "n2", "moved"}) {
    EXPECT_EQ(indexed_id_taken(doc, id), message_id_taken(doc, id)) << id;
  }
  for (std::string_view channel : {"a", "b", "c"}) {
    EXPECT_EQ(indexed_root_count(doc, channel), count_root_messages(doc, channel)) << channel;
  }
}

SendMessage send(std::string channel, std::string id, std::optional<std::string> parent = {}) {
  return SendMessage{std::move(channel), std::move(id), "u", 1, "t", std::move(parent), {}, {}, {}};
}

TEST(MessageIndex, FollowsEveryKindOfChange) {
  ChatDoc d;
  d.channel("a", "w", "a");
  d.channel("b", "w", "b");
  d.channel("c", "w", "c");
  d.message("a", "a1", "x");
  crdt::ObjId a2 = d.message("a", "a2", "y", "a1");
  d.message("b", "b1", "z");
  d.doc.commit(0);
  expect_agrees(d.doc);

  ASSERT_TRUE(apply_chat_action(send("c", "n1"), d.doc).ok());  // staged
  expect_agrees(d.doc);
  d.doc.commit(0);
  expect_agrees(d.doc);

  ASSERT_TRUE(apply_chat_action(send("a", "n2", "a1"), d.doc).ok());
  expect_agrees(d.doc);
  // The check just above made the index count n2, which it now has to forget.
  d.doc.rollback();  // staged writes undone
  expect_agrees(d.doc);

  d.str(a2, "id", "moved");
  expect_agrees(d.doc);
  d.doc.rollback();  // the old id is back
  expect_agrees(d.doc);

  d.str(a2, "id", "moved");
  d.str(a2, "parent", "");
  // With its parent overwritten, the message becomes a second root of channel "a", beside a1.
  expect_agrees(d.doc);
  ASSERT_TRUE(apply_chat_action(DeleteMessage{"b", "b1"}, d.doc).ok());
  expect_agrees(d.doc);
  ASSERT_TRUE(apply_chat_action(DeleteChannel{"c"}, d.doc).ok());
  d.doc.commit(0);
  expect_agrees(d.doc);

  // Changes from a peer arrive by merge.
  crdt::Document peer = d.doc.fork();
  // The id n2 was rolled back earlier in channel "a", so it is free to appear in "b".
  ASSERT_TRUE(apply_chat_action(send("b", "n2"), peer).ok());
  peer.commit(0);
  ASSERT_TRUE(d.doc.merge(peer).ok());
  expect_agrees(d.doc);

  // The whole "messages" map replaced.
  (void)d.doc.put_object(crdt::ObjId::root(), "messages", crdt::ObjType::kMap);
  // The index cannot follow this edit list by list and has to be rebuilt.
  expect_agrees(d.doc);
}

}  // namespace
}  // namespace chat
