/*
 * Checks how chat records are read from and written to a CRDT document, damaged values and older
 * layouts included. Each test builds its own document, mostly through the ChatDoc helper, which
 * can plant wrong types and stray entries, and then compares what the readers return. The agent
 * work tests share a fixture with one message and store its work record in several shapes,
 * expecting the matching value back or none at all. The two writing tests look at what a write
 * leaves in the document as well as at what reads back.
 */
#include "apps/chat/src/doc.h"

#include <gtest/gtest.h>

#include "apps/chat/src/codec.h"
#include "apps/chat/src/test_doc.h"

namespace chat {
namespace {

using crdt::ObjType;
using crdt::ScalarValue;
using testing::ChatDoc;

TEST(ChatDoc, OnlyTheBooleanTrueMarksAChatDocument) {
  crdt::Document doc;
  EXPECT_FALSE(is_chat_document(doc));
  (void)doc.put(crdt::ObjId::root(), "seeded", ScalarValue::str("true"));
  EXPECT_FALSE(is_chat_document(doc));
  (void)doc.put(crdt::ObjId::root(), "seeded", ScalarValue::boolean(true));
  EXPECT_TRUE(is_chat_document(doc));
}

// Channels of equal order come out by id, not by creation: "b" is made before "a" yet follows it.
// The expected sequence is y, z (order 0), then a, b (order 1).
TEST(ChatDoc, ReadersSortByOrderStablyAndDefaultWhatIsMissing) {
  ChatDoc d;
  d.channel("b", "w", "beta", 1);
  d.channel("a", "w", "alpha", 1);
  d.channel("z", "w", "zed", 0, "", "Voice");
  crdt::ObjId odd = d.channel("y", "w", "huge", 0, "", "voice");
  d.num(odd, "order", int64_t{1} << 40);  // outside 32 bits: reads as 0
  // A string among the channel maps is dropped, so five entries give four channels.
  d.str(d.sub(d.root(), "channels", ObjType::kMap), "junk", "not a map");
  auto channels = read_channels(d.doc);
  ASSERT_EQ(channels.size(), 4u);
  EXPECT_EQ(channels[0].id, "y");
  EXPECT_EQ(channels[0].order, 0);
  EXPECT_EQ(channels[0].kind, ChannelKind::kVoice);
  EXPECT_EQ(channels[1].id, "z");
  EXPECT_EQ(channels[1].kind, ChannelKind::kText);  // "Voice" is not "voice"
  EXPECT_EQ(channels[2].id, "a");
  EXPECT_EQ(channels[3].id, "b");
  EXPECT_EQ(channels[3].topic, "");
  EXPECT_FALSE(channels[3].archived);

  d.person("p2", "Zoe");
  crdt::ObjId p1 = d.person("p1", "Ann", true);
  d.num(p1, "name", 5);  // wrong type: default
  auto people = read_users(d.doc);
  ASSERT_EQ(people.size(), 2u);
  // A field of the wrong type costs only that field: the person is still listed and the agent flag
  // still reads true.
  EXPECT_EQ(people[0].id, "p1");
  EXPECT_EQ(people[0].name, "");
  EXPECT_TRUE(people[0].agent);
}

TEST(ChatDoc, MessagesSkipWhatIsNotAMapAndReadEveryKey) {
  ChatDoc d;
  d.channel("c", "w", "general");
  crdt::ObjId m = d.message("c", "m1", "hello", "", "u1");
  crdt::ObjId list = d.sub(d.sub(d.root(), "messages", ObjType::kMap), "c", ObjType::kList);
  (void)d.doc.insert(list, 1, ScalarValue::str("junk"));
  // The list now holds m1, the junk string and m2, in that order.
  crdt::ObjId reply = d.message("c", "m2", "", "m1");
  d.num(reply, "text", 3);  // not a text object: empty text
  crdt::ObjId reactions = d.sub(m, "reactions", ObjType::kList);
  crdt::ObjId r = *d.doc.insert_object(reactions, 0, ObjType::kMap);
  d.str(r, "emoji", "👍");
  d.str(r, "user", "u2");
  crdt::ObjId att = d.sub(m, "attachment", ObjType::kMap);
  d.str(att, "kind", "file");
  d.str(att, "name", "a.pdf");
  d.str(att, "blob", "");
  d.str(att, "path", "/old/a.pdf");
  d.num(att, "size", 9);
  d.str(m, "reference", to_json_text(ResourceRef{"k", "i", "l", std::nullopt}));
  (void)d.doc.put(m, "pinned", ScalarValue::boolean(true));

  auto messages = read_messages(d.doc, "c");
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].text, "hello");
  EXPECT_EQ(messages[0].parent, std::nullopt);
  // The outer parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(messages[0].reactions, (std::vector<Reaction>{{"👍", "u2"}}));
  EXPECT_EQ(messages[0].attachment, (Attachment{File{"a.pdf", "/old/a.pdf", 9}}));
  EXPECT_EQ(messages[0].reference->id, "i");
  EXPECT_TRUE(messages[0].pinned);
  EXPECT_EQ(messages[1].parent, "m1");
  EXPECT_EQ(messages[1].text, "");
  // Only m1 counts: m2 has a parent and the junk entry is no message.
  EXPECT_EQ(count_root_messages(d.doc, "c"), 1u);
  EXPECT_TRUE(find_message(d.doc, "c", "m2"));
  EXPECT_FALSE(find_message(d.doc, "other", "m2"));
  EXPECT_TRUE(message_id_taken(d.doc, "m2"));
  EXPECT_FALSE(message_id_taken(d.doc, "m3"));
}

class WorkLayouts : public ::testing::Test {
 protected:
  WorkLayouts() : msg(d.message("c", "m", "")) {}
  crdt::ObjId work_map() { return d.sub(msg, "work", ObjType::kMap); }
  // Writes one trace entry with the outcome as raw text, so a test can pass JSON, a plain word of
  // an earlier layout or a word that no outcome has.
  crdt::ObjId step(std::string_view key, bool present, int64_t sequence, std::string outcome) {
    crdt::ObjId s = d.sub(d.sub(work_map(), "trace", ObjType::kMap), key, ObjType::kMap);
    (void)d.doc.put(s, "present", ScalarValue::boolean(present));
    d.num(s, "sequence", sequence);
    d.str(s, "outcome", outcome);
    return s;
  }
  // Has to be declared before msg: members are initialised in declaration order, and msg is made
  // by calling d.message.
  ChatDoc d;
  crdt::ObjId msg;
};

TEST_F(WorkLayouts, CurrentLayout) {
  d.str(work_map(), "transition", to_json_text(StoredAgentTransition{WorkTaken{}, 9}));
  d.str(work_map(), "reasoning", R"({"route":"model","why":"asked"})");
  step("b", true, 2, R"({"outcome":"applied"})");
  step("a", true, 2, R"({"outcome":"asked"})");
  // The eight-digit key comes back with the prefix "legacy_step_", while the seven-digit key below
  // is kept as it is. The sequence of -4 reads as 0.
  step("12345678", true, -4, R"({"outcome":"no_change"})");
  step("1234567", true, 1, R"({"outcome":"applied"})");
  // Neither this step nor the next is read back: this one is marked absent, the other is present
  // but its outcome cannot be understood.
  step("gone", false, 0, R"({"outcome":"applied"})");
  step("odd", true, 0, "exploded");
  auto work = read_work(d.doc, msg);
  ASSERT_TRUE(work);
  EXPECT_EQ(work->state, AgentWorkState{WorkTaken{}});
  EXPECT_EQ(work->since, 9);
  EXPECT_EQ(work->reasoning, (AgentReasoning{ReasoningRoute::kModel, "asked"}));
  std::vector<std::string> ids;
  for (const AgentStep& s : work->trace) ids.push_back(s.id);
  // The sequences are 0, 1, 2 and 2; the tie goes to "a" by key, although "b" was written first.
  EXPECT_EQ(ids, (std::vector<std::string>{"legacy_step_12345678", "1234567", "a", "b"}));
  EXPECT_EQ(work->trace[0].sequence, 0);
}

TEST_F(WorkLayouts, EarlierLayouts) {
  // Here the state is a map with "since" among its keys, where the current layout has one JSON
  // text under "transition".
  crdt::ObjId state = d.sub(work_map(), "state", ObjType::kMap);
  d.str(state, "kind", "doing");
  d.str(state, "did", "looked");
  d.str(state, "about", "it");
  d.num(state, "since", 5);
  crdt::ObjId reasoning = d.sub(work_map(), "reasoning", ObjType::kMap);
  (void)d.doc.put(reasoning, "present", ScalarValue::boolean(true));
  d.str(reasoning, "route", "floor");
  d.str(reasoning, "why", "no model");
  crdt::ObjId s = step("x", true, 1, "refused");
  d.str(s, "why", "not allowed");
  auto work = read_work(d.doc, msg);
  ASSERT_TRUE(work);
  EXPECT_EQ(work->state, AgentWorkState{(WorkDoing{"looked", "it"})});
  EXPECT_EQ(work->since, 5);
  EXPECT_EQ(work->reasoning, (AgentReasoning{ReasoningRoute::kFloor, "no model"}));
  ASSERT_EQ(work->trace.size(), 1u);
  EXPECT_EQ(work->trace[0].outcome, AgentStepOutcome{StepRefused{"not allowed"}});

  d.str(state, "kind", "sleeping");
  // An unknown state kind discards the whole record, even though its reasoning and trace are still
  // readable.
  EXPECT_FALSE(read_work(d.doc, msg));

  AgentWork whole{WorkDone{"x"}, 1, std::nullopt, {}};
  // This put replaces the "work" map with a string holding the whole record as JSON.
  d.str(msg, "work", to_json_text(whole));
  EXPECT_EQ(read_work(d.doc, msg), whole);
  d.str(msg, "work", "");
  EXPECT_FALSE(read_work(d.doc, msg));
  d.str(msg, "work", "{not json");
  EXPECT_FALSE(read_work(d.doc, msg));
}

TEST_F(WorkLayouts, WritingChangesOnlyWhatDiffers) {
  AgentWork work{WorkTaken{},
                 1,
                 std::nullopt,
                 {AgentStep{"s1", 1, "r", "first", StepAsked{}},
                  AgentStep{"s2", 2, "r", "second", StepAsked{}}}};
  ASSERT_TRUE(write_work(d.doc, msg, work).ok());
  EXPECT_EQ(read_work(d.doc, msg), work);
  // Clears the pending edits of the first write, so that has_pending below reports on the second
  // write alone.
  d.doc.commit(0);
  ASSERT_TRUE(write_work(d.doc, msg, work).ok());
  EXPECT_FALSE(d.doc.has_pending());

  // s1 changes its outcome and label (the label is not rewritten), s2 leaves.
  AgentWork next{
      WorkDone{"ok"}, 2, std::nullopt, {AgentStep{"s1", 7, "r", "renamed", StepApplied{}}}};
  ASSERT_TRUE(write_work(d.doc, msg, next).ok());
  auto read = read_work(d.doc, msg);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->state, AgentWorkState{WorkDone{"ok"}});
  ASSERT_EQ(read->trace.size(), 1u);
  EXPECT_EQ(read->trace[0].label, "first");
  // The sequence stays at 1 although the new record says 7: for a step already stored, the outcome
  // is updated but not its sequence or label.
  EXPECT_EQ(read->trace[0].sequence, 1);
  EXPECT_EQ(read->trace[0].outcome, AgentStepOutcome{StepApplied{}});
  crdt::ObjId trace = d.sub(work_map(), "trace", ObjType::kMap);
  EXPECT_EQ(d.doc.keys(trace).size(), 2u);  // s2 kept, marked absent
}

TEST_F(WorkLayouts, ARecordKeptAsTextIsRewrittenWhole) {
  AgentWork work{WorkTaken{}, 1, std::nullopt, {AgentStep{"s", 1, "r", "l", StepAsked{}}}};
  d.str(msg, "work", to_json_text(work));
  // The stored text already equals this record, yet the write must still turn it into a map,
  // unlike the repeated write in the test above.
  ASSERT_TRUE(write_work(d.doc, msg, work).ok());
  EXPECT_TRUE(d.doc.get(msg, "work")->is_object());
  EXPECT_EQ(read_work(d.doc, msg), work);
}

}  // namespace
}  // namespace chat
