/*
 * Runs chat actions against a small seeded document and checks both the resulting content and
 * whether anything was written at all. Most tests go through the fixture's changes(), which
 * applies one action, asks the document for pending writes and commits, so each call is judged
 * alone. Within a test the steps build on each other and their order matters. The last test takes
 * the registry route instead, from encoded payload to applied action.
 */
#include "apps/chat/src/apply.h"

#include <gtest/gtest.h>

#include "apps/chat/src/check.h"
#include "apps/chat/src/codec.h"
#include "apps/chat/src/doc.h"
#include "apps/chat/src/test_doc.h"

namespace chat {
namespace {

using crdt::ObjType;
using testing::ChatDoc;

class ChatApply : public ::testing::Test {
 protected:
  // Two text channels in one workspace at orders 0 and 1; m1 and its reply r1 are in c, and x1 is
  // in d. The closing commit clears pending writes, so the first changes() call does not count the
  // seeding.
  ChatApply() {
    d.workspace("w", "Team");
    d.channel("c", "w", "general", 0);
    d.channel("d", "w", "random", 1);
    d.message("c", "m1", "hello");
    d.message("c", "r1", "reply", "m1");
    d.message("d", "x1", "elsewhere");
    d.doc.commit(0);
  }

  // Applies and reports whether anything was staged.
  bool changes(const ChatAction& action) {
    // Ignored actions must succeed too, so the status is expected to be ok whether or not anything
    // changed.
    EXPECT_TRUE(apply_chat_action(action, d.doc).ok());
    bool changed = d.doc.has_pending();
    d.doc.commit(0);
    return changed;
  }

  // A valid message by default. The four trailing empty values leave out parent, mentions,
  // attachment and reference, and each test sets only what it needs.
  SendMessage send(std::string id, std::string channel = "c") {
    return SendMessage{std::move(channel), std::move(id), "u", 3, "text", {}, {}, {}, {}};
  }

  ChatDoc d;
};

TEST_F(ChatApply, SendMessageWritesEveryKey) {
  SendMessage m = send("m_new");
  m.parent = "m1";
  m.mentions = {Mention{"u2", 0, 4, true}};
  // Blob ids are 64 hex digits; using F shows that upper case is accepted.
  m.attachment = Image{"a.png", std::string(64, 'F'), 10, 20};
  m.reference =
      ResourceRef{"chat.channel", "chat.channel:c", "# general", Span{0, 3, SpanUnit::kChars}};
  ASSERT_TRUE(changes(m));
  auto read = read_messages(d.doc, "c");
  ASSERT_EQ(read.size(), 3u);
  const Message& got = read.back();
  EXPECT_EQ(got.id, "m_new");
  EXPECT_EQ(got.author, "u");
  EXPECT_EQ(got.ts, 3);
  EXPECT_EQ(got.parent, "m1");
  EXPECT_EQ(got.text, "text");
  EXPECT_EQ(got.mentions, m.mentions);
  EXPECT_EQ(got.attachment, m.attachment);
  EXPECT_EQ(got.reference, m.reference);
  EXPECT_FALSE(got.edited);
  // Both lists must exist although the message has no reactions or edits yet.
  EXPECT_TRUE(d.doc.get(got.obj, "reactions")->is_object());
  EXPECT_TRUE(d.doc.get(got.obj, "history")->is_object());
}

// Each case breaks one rule. Several reuse the id "ok", which works only because none of them is
// stored; had one been, the next would fail as a duplicate instead.
TEST_F(ChatApply, InvalidMessagesChangeNothing) {
  SendMessage reply_to_reply = send("ok");
  // r1 is itself a reply to m1, and replies go one level deep.
  reply_to_reply.parent = "r1";
  SendMessage bad_attachment = send("ok");
  bad_attachment.attachment = File{"a", "abc", 1};
  SendMessage long_text = send("ok");
  long_text.text = std::string(65'537, 'x');
  const SendMessage cases[] = {send(std::string(129, 'a')),
                               send("has space"),
                               send(""),
                               send("x1"),  // exists in another channel
                               send("ok", "nowhere"),
                               reply_to_reply,
                               bad_attachment,
                               long_text};
  for (const SendMessage& m : cases) EXPECT_FALSE(changes(m)) << to_json(ChatAction{m}).dump();

  // 128 characters is the longest id accepted; the 129 in the cases above is one too many.
  EXPECT_TRUE(changes(send(std::string(128, 'a'))));
  SendMessage unknown_parent = send("ok2");
  // A parent that cannot be found is allowed and kept as given, unlike a parent known to be a
  // reply.
  unknown_parent.parent = "not-here";
  EXPECT_TRUE(changes(unknown_parent));
  EXPECT_EQ(read_messages(d.doc, "c").back().parent, "not-here");
}

// Checks both sides of the limits: image sides run from 1 to 16384, and a video may be at most
// 33554432 bytes, which is 32 MiB. A video may have 0 by 0 dimensions, an image may not.
TEST_F(ChatApply, AttachmentCheck) {
  const std::string blob(64, 'a');
  EXPECT_TRUE(attachment_ok(Image{"a", blob, 1, 16384}));
  EXPECT_FALSE(attachment_ok(Image{"a", blob, 0, 1}));
  EXPECT_FALSE(attachment_ok(Image{"a", blob, 1, 16385}));
  EXPECT_TRUE(attachment_ok(Video{"a", blob, 0, 0, 33554432}));
  EXPECT_FALSE(attachment_ok(Video{"a", blob, 1, 1, 33554433}));
  EXPECT_FALSE(attachment_ok(File{"a", blob, 0}));
  EXPECT_FALSE(attachment_ok(File{"", blob, 1}));
  EXPECT_FALSE(attachment_ok(File{std::string(256, 'n'), blob, 1}));
  EXPECT_FALSE(attachment_ok(File{"a\tb", blob, 1}));
  // U+0085 is a control character outside ASCII and takes two bytes in UTF-8, so a test for low
  // byte values alone would miss it.
  EXPECT_FALSE(attachment_ok(File{"a\u0085b", blob, 1}));
  // 65 digits, one too many; the next case has the right length but a character that is not hex.
  EXPECT_FALSE(attachment_ok(File{"a", blob + "0", 1}));
  EXPECT_FALSE(attachment_ok(File{"a", std::string(64, 'g'), 1}));
}

TEST_F(ChatApply, EditKeepsHistoryAndSkipsTheSameText) {
  EXPECT_FALSE(changes(EditMessage{"c", "m1", "hello", 9}));
  EXPECT_FALSE(changes(EditMessage{"c", "gone", "x", 9}));
  EXPECT_TRUE(changes(EditMessage{"c", "m1", "hello there", 9}));
  Message m = read_messages(d.doc, "c")[0];
  EXPECT_EQ(m.text, "hello there");
  EXPECT_TRUE(m.edited);
  // One entry only: the two ignored edits before it left no history.
  EXPECT_EQ(m.history, (std::vector<HistoryEntry>{{9, "hello"}}));
}

TEST_F(ChatApply, ReactionsPinsAndDeletes) {
  EXPECT_TRUE(changes(AddReaction{"c", "m1", "👍", "u"}));
  EXPECT_FALSE(changes(AddReaction{"c", "m1", "👍", "u"}));
  EXPECT_TRUE(changes(AddReaction{"c", "m1", "👍", "v"}));
  EXPECT_EQ(read_messages(d.doc, "c")[0].reactions.size(), 2u);
  EXPECT_TRUE(changes(RemoveReaction{"c", "m1", "👍", "u"}));
  EXPECT_FALSE(changes(RemoveReaction{"c", "m1", "👍", "u"}));
  // Removing u's reaction must leave v's reaction with the same emoji in place.
  EXPECT_EQ(read_messages(d.doc, "c")[0].reactions, (std::vector<Reaction>{{"👍", "v"}}));

  EXPECT_TRUE(changes(PinMessage{"c", "m1", true}));
  EXPECT_FALSE(changes(PinMessage{"c", "m1", true}));
  EXPECT_FALSE(changes(PinMessage{"d", "m1", true}));  // wrong channel

  // x1 exists, but in channel d, and messages are looked up only within the channel named.
  EXPECT_FALSE(changes(DeleteMessage{"c", "x1"}));
  EXPECT_TRUE(changes(DeleteMessage{"c", "m1"}));
  ASSERT_EQ(read_messages(d.doc, "c").size(), 1u);
  // Deleting m1 does not take its reply along.
  EXPECT_EQ(read_messages(d.doc, "c")[0].id, "r1");
}

TEST_F(ChatApply, ChannelsAndCategories) {
  EXPECT_TRUE(changes(CreateCategory{"w", "cat", "Projects"}));
  EXPECT_TRUE(changes(CreateChannel{"w", "cat", "p1", "one", ChannelKind::kText}));
  EXPECT_TRUE(changes(CreateChannel{"w", "cat", "p2", "two", ChannelKind::kVoice}));
  EXPECT_TRUE(changes(CreateChannel{"w", "", "top", "top", ChannelKind::kText}));
  // Returns -1 for an unknown id, which cannot be mistaken for a real order since those start at
  // 0.
  auto order_of = [&](std::string_view id) {
    for (const Channel& c : read_channels(d.doc)) {
      if (c.id == id) return c.order;
    }
    return int64_t{-1};
  };
  EXPECT_EQ(order_of("p1"), 0);
  EXPECT_EQ(order_of("p2"), 1);
  // Uncategorised channels are numbered apart from the category: general has 0 and random 1, so
  // top gets 2 while p1 and p2 start again from 0.
  EXPECT_EQ(order_of("top"), 2);
  EXPECT_TRUE(d.doc.get(*child(d.doc, crdt::ObjId::root(), "voice", ObjType::kMap), "p2"));

  EXPECT_FALSE(changes(ReorderChannel{"p1", true}));  // first of its category
  EXPECT_TRUE(changes(ReorderChannel{"p1", false}));
  EXPECT_EQ(order_of("p1"), 1);
  EXPECT_EQ(order_of("p2"), 0);

  EXPECT_TRUE(changes(DeleteCategory{"cat"}));
  EXPECT_FALSE(category_map(d.doc, "cat"));
  // p2 goes first because the reorder above put it at 0 and p1 at 1. The highest uncategorised
  // order was 2, hence 3 and then 4.
  EXPECT_EQ(order_of("p2"), 3);  // moved in channel order after the uncategorised ones
  EXPECT_EQ(order_of("p1"), 4);
  EXPECT_FALSE(changes(RenameCategory{"cat", "x"}));
  EXPECT_FALSE(changes(SetCategoryCollapsed{"cat", true}));

  EXPECT_TRUE(changes(RenameChannel{"c", "main"}));
  EXPECT_TRUE(changes(ArchiveChannel{"c", true}));
  EXPECT_FALSE(changes(ArchiveChannel{"c", true}));
  EXPECT_FALSE(changes(ArchiveChannel{"nowhere", true}));
  EXPECT_TRUE(changes(DeleteChannel{"c"}));
  EXPECT_FALSE(channel_map(d.doc, "c"));
  // Deleting the channel removes its messages as well as its entry.
  EXPECT_TRUE(read_messages(d.doc, "c").empty());
  EXPECT_FALSE(changes(DeleteChannel{"c"}));
}

TEST_F(ChatApply, ReadCountsAndCalls) {
  // With no stored count, 0 is already the current value.
  EXPECT_FALSE(changes(MarkRead{"c", "u", 0}));
  EXPECT_TRUE(changes(MarkRead{"c", "u", 2}));
  EXPECT_FALSE(changes(MarkRead{"c", "u", 2}));

  // Channel v was never created; the call actions build their own maps under "voice".
  EXPECT_TRUE(changes(JoinCall{"v", "u"}));
  EXPECT_TRUE(changes(SetCallState{"v", "u", false, true, false, false}));
  // The second join must not reset the muted flag set just before, which the next line confirms.
  EXPECT_FALSE(changes(JoinCall{"v", "u"}));
  EXPECT_TRUE(read_call(d.doc, "v")[0].second.muted);
  EXPECT_TRUE(changes(SetScreenShare{"v", "u", true}));
  EXPECT_TRUE(changes(SetCallTicket{"v", "u", "t1"}));
  EXPECT_FALSE(changes(SetCallTicket{"v", "u", "t1"}));
  EXPECT_EQ(read_call(d.doc, "v")[0].second.ticket, "t1");
  EXPECT_TRUE(changes(LeaveCall{"v", "u"}));
  EXPECT_FALSE(changes(LeaveCall{"v", "u"}));
  EXPECT_TRUE(read_call(d.doc, "v").empty());
}

TEST_F(ChatApply, SetAgentWorkWritesOnceAndSaysIntoAnEmptyMessage) {
  d.message("c", "empty", "");
  d.doc.commit(0);
  AgentWork work{WorkTaken{}, 1, std::nullopt, {}};
  EXPECT_FALSE(changes(SetAgentWork{"c", "nowhere", work, "hi"}));
  EXPECT_TRUE(changes(SetAgentWork{"c", "empty", work, "on it"}));
  // The work record is equal and the text is filled, so neither half of the action writes.
  EXPECT_FALSE(changes(SetAgentWork{"c", "empty", work, "again"}));  // text no longer empty
  Message m = read_messages(d.doc, "c").back();
  EXPECT_EQ(m.text, "on it");
  EXPECT_EQ(m.work, work);
  // With nothing to say, only the work record is written and m1 keeps its text.
  EXPECT_TRUE(changes(SetAgentWork{"c", "m1", work, std::nullopt}));
  EXPECT_EQ(read_messages(d.doc, "c")[0].text, "hello");
}

TEST(ChatRegistry, DecodesAndAppliesThroughTheRegistry) {
  vorn_actions::registry::ActionRegistry registry;
  ASSERT_TRUE(register_chat(registry).ok());
  // Well-formed JSON naming an unknown action. The error has to carry both the operation type and
  // the decoder's own message.
  auto bad = registry.decode({"chat.action", R"({"Nope":{}})"});
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().message().find("chat.action"), std::string::npos);
  EXPECT_NE(bad.error().message().find("unknown variant `Nope`"), std::string::npos)
      << bad.error().message();
  ChatDoc d;
  d.channel("c", "w", "general");
  // Encoding and then decoding the same action checks that the two agree on type name and payload.
  auto action = registry.decode(encode_chat_action(ArchiveChannel{"c", true}));
  ASSERT_TRUE(action.ok());
  EXPECT_FALSE((*action)->needs_application());
  EXPECT_NE((*action)->debug().find("ArchiveChannel"), std::string::npos);
  ASSERT_TRUE((*action)->apply(d.doc).ok());
  EXPECT_TRUE(read_channels(d.doc)[0].archived);
}

}  // namespace
}  // namespace chat
