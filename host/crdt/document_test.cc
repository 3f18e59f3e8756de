/*
 * Checks the replicated document store from the outside: small helpers build documents with fixed
 * actors, and each test edits them, exchanges changes and compares what is read back. Local edits
 * are staged, then committed into changes that other replicas receive through merge or as saved
 * bytes. Two replicas count as equal when same_state holds, and several tests also require
 * identical saved bytes. Concurrency is staged by forking a document and editing both sides before
 * either sees the other's work, so the place of a fork, commit or merge matters in those tests.
 * The last part rebuilds documents whose bytes must stay fixed and replays stored fuzzer inputs.
 */
#include "host/crdt/document.h"

#include <gtest/gtest.h>
#include <zstd.h>

#include <filesystem>
#include <fstream>

#include "host/crdt/change.h"

namespace crdt {
namespace {

const ObjId kRoot = ObjId::root();

ActorId actor(const char* name) { return ActorId(std::string(name)); }

// The actor is fixed because it is part of each op's identity and decides ties between concurrent
// writes. Tests that edit two replicas give them different names, so that it is known in advance
// which side wins.
Document doc_with_actor(const char* name) {
  Document d;
  EXPECT_TRUE(d.set_actor(actor(name)).ok());
  return d;
}

// Creating the object is itself an op: when it is the first thing a document does, the text gets
// counter 1, which the hand-built delete in the long history test relies on.
ObjId text_obj(Document& d, const char* key = "text") {
  auto t = d.put_object(kRoot, key, ObjType::kText);
  EXPECT_TRUE(t.ok());
  return *t;
}

TEST(DocumentMap, PutGetDeleteAndNestedObjects) {
  Document d;
  ASSERT_TRUE(d.put(kRoot, "b", ScalarValue::int64(2)).ok());
  ASSERT_TRUE(d.put(kRoot, "a", ScalarValue::str("x")).ok());
  auto m = d.put_object(kRoot, "m", ObjType::kMap);
  ASSERT_TRUE(m.ok());
  ASSERT_TRUE(d.put(*m, "inner", ScalarValue::boolean(true)).ok());
  // Keys come back sorted, not in the order written: b, a, m were put and a, b, m are listed.
  EXPECT_EQ(d.keys(kRoot), (std::vector<std::string>{"a", "b", "m"}));
  EXPECT_EQ(d.get(kRoot, "b")->scalar(), ScalarValue::int64(2));
  EXPECT_EQ(d.get(kRoot, "m")->obj_id(), *m);
  EXPECT_EQ(d.object_type(*m), ObjType::kMap);
  EXPECT_EQ(d.get(*m, "inner")->scalar(), ScalarValue::boolean(true));
  ASSERT_TRUE(d.put(kRoot, "b", ScalarValue::int64(3)).ok());
  // The second put has seen the first, so it replaces it. More than one value under a key arises
  // from writes that did not see each other.
  EXPECT_EQ(d.get_all(kRoot, "b").size(), 1u);
  ASSERT_TRUE(d.delete_key(kRoot, "a").ok());
  EXPECT_FALSE(d.get(kRoot, "a"));
  EXPECT_EQ(d.length(kRoot), 2u);
  // Deleting a key that was never written succeeds, so callers need not look it up first.
  EXPECT_TRUE(d.delete_key(kRoot, "absent").ok());
}

TEST(DocumentMap, WritesToMissingOrWrongObjectsFail) {
  Document d;
  auto list = d.put_object(kRoot, "l", ObjType::kList);
  // An id of the right shape that names no object here: no actor called nobody has written to this
  // document.
  ObjId bogus(OpId{99, actor("nobody")});
  EXPECT_FALSE(d.put(bogus, "k", ScalarValue()).ok());
  EXPECT_FALSE(d.put(*list, "k", ScalarValue()).ok());
  EXPECT_FALSE(d.insert(kRoot, 0, ScalarValue()).ok());
  // The byte 0xff can't occur in UTF-8, so the string is refused when it is put, before it could
  // reach a saved document.
  EXPECT_FALSE(d.put(kRoot, "k", ScalarValue::str("\xff")).ok());
  // Reads are lenient where writes fail: a missing object reads as having no value and length 0.
  EXPECT_FALSE(d.get(bogus, "k"));
  EXPECT_EQ(d.length(bogus), 0u);
}

TEST(DocumentList, InsertPutDeleteSplice) {
  Document d;
  auto l = *d.put_object(kRoot, "l", ObjType::kList);
  ASSERT_TRUE(d.insert(l, 0, ScalarValue::int64(1)).ok());
  ASSERT_TRUE(d.insert(l, 1, ScalarValue::int64(3)).ok());
  // Inserting at index 1 pushes the element there to the right, so 1, 3 becomes 1, 2, 3. The
  // object inserted next at index 3 goes at the end, since an index equal to the length is
  // allowed.
  ASSERT_TRUE(d.insert(l, 1, ScalarValue::int64(2)).ok());
  auto child = d.insert_object(l, 3, ObjType::kMap);
  ASSERT_TRUE(child.ok());
  EXPECT_EQ(d.length(l), 4u);
  EXPECT_EQ(d.get(l, 1)->scalar(), ScalarValue::int64(2));
  ASSERT_TRUE(d.put(l, 0, ScalarValue::str("one")).ok());
  ASSERT_TRUE(d.delete_index(l, 1).ok());
  // The list holds three elements at this point, so index 9 lies past the end and the insert is
  // refused instead of being moved to the end.
  EXPECT_FALSE(d.insert(l, 9, ScalarValue()).ok());
  // Before this call the list is "one", 3, child. Deleting one element at index 1 and inserting 7
  // and 8 there gives "one", 7, 8, child, hence the four values below.
  ASSERT_TRUE(d.splice_list(l, 1, 1, {ScalarValue::int64(7), ScalarValue::int64(8)}).ok());
  auto values = d.list_values(l);
  ASSERT_EQ(values.size(), 4u);
  EXPECT_EQ(values[0].scalar(), ScalarValue::str("one"));
  EXPECT_EQ(values[1].scalar(), ScalarValue::int64(7));
  EXPECT_EQ(values[3].obj_id(), *child);
  auto strings = d.list_string_views(l);
  ASSERT_EQ(strings.size(), 4u);
  EXPECT_EQ(strings[0], "one");
  EXPECT_EQ(strings[1], std::nullopt);  // an integer
  EXPECT_EQ(strings[3], std::nullopt);  // an object
  // An element id names the element itself and not its position, so looking it up again must lead
  // back to the index it was read from.
  auto id = d.element_id_at(l, 2);
  ASSERT_TRUE(id);
  EXPECT_EQ(d.index_of(l, *id), 2u);
  EXPECT_EQ(d.element_ids(l).size(), 4u);
  // Visited in place, the ids are those listed: elements of a list and characters of a
  // text run, deleted ones left out.
  auto t = *d.put_object(kRoot, "t", ObjType::kText);
  ASSERT_TRUE(d.splice_text(t, 0, 0, "abcd").ok());
  ASSERT_TRUE(d.delete_index(t, 1).ok());
  for (const ObjId& obj : {l, t}) {
    std::vector<ElemId> visited;
    d.for_each_element_id(obj, [&](uint64_t c, const ActorId& a) { visited.push_back({c, a}); });
    EXPECT_EQ(visited, d.element_ids(obj));
  }
}

TEST(DocumentList, StringsReadInPlace) {
  Document d;
  auto l = *d.put_object(kRoot, "l", ObjType::kList);
  const std::string id = "e3c4a81c590b-78-12-and-more";
  ASSERT_TRUE(d.put_object(kRoot, id, ObjType::kMap).ok());  // the id is also a key
  // The strings differ in length and in whether the document already holds the same text as a map
  // key, and each must read back whole. The integer between them must yield an empty entry, so
  // that positions still match the list.
  ASSERT_TRUE(d.splice_list(l, 0, 0,
                            {ScalarValue::str(id), ScalarValue::str("short"), ScalarValue::int64(1),
                             ScalarValue::str(std::string(300, 'x'))})
                  .ok());
  // This needs a name of its own because want holds views and not strings. A temporary would be
  // gone before the comparisons read it, and the same goes for id.
  const std::string long_text(300, 'x');
  const std::vector<std::optional<std::string_view>> want{id, "short", std::nullopt, long_text};
  EXPECT_EQ(d.list_string_views(l), want);
  // The copy is taken before the insert and its strings are read after it, so an edit to the
  // original must neither change nor invalidate what the copy reads.
  Document copy = d;
  ASSERT_TRUE(d.insert(l, 0, ScalarValue::str("new")).ok());
  EXPECT_EQ(d.list_string_views(l)[0], "new");
  EXPECT_EQ(copy.list_string_views(l), want);
}

TEST(DocumentValues, StringValuesSurviveRollbacksAndReloads) {
  Document d = doc_with_actor("me");
  const std::string key = "a key long enough to be shared";
  ASSERT_TRUE(d.put(kRoot, key, ScalarValue::str(key)).ok());
  ASSERT_TRUE(d.put(kRoot, "long", ScalarValue::str(std::string(100, 'l'))).ok());
  // The length is passed explicitly because the value starts with a zero byte, where a plain C
  // string would end.
  ASSERT_TRUE(d.put(kRoot, "bytes", ScalarValue::bytes(std::string("\0\1", 2))).ok());
  d.commit(1);
  // Enough staged bytes to fill several arena blocks, then undone.
  for (int i = 0; i < 2000; ++i) {
    ASSERT_TRUE(d.put(kRoot, "tmp", ScalarValue::str(std::string(50, 'a' + i % 26))).ok());
  }
  // Each pass of the loop staged one op, though all wrote the same key, so 2000 are undone. The
  // put that follows writes into the store the rollback left behind, and the earlier values must
  // still read correctly after it.
  EXPECT_EQ(d.rollback(), 2000u);
  ASSERT_TRUE(d.put(kRoot, "after", ScalarValue::str("written after the rollback")).ok());
  d.commit(2);
  EXPECT_EQ(d.get(kRoot, key)->scalar(), ScalarValue::str(key));
  EXPECT_EQ(d.get(kRoot, "long")->scalar(), ScalarValue::str(std::string(100, 'l')));
  EXPECT_EQ(d.get(kRoot, "bytes")->scalar(), ScalarValue::bytes(std::string("\0\1", 2)));
  EXPECT_EQ(d.get(kRoot, "after")->scalar(), ScalarValue::str("written after the rollback"));
  EXPECT_FALSE(d.get(kRoot, "tmp"));
  const std::string saved = d.save();
  auto loaded = Document::load(saved);
  ASSERT_TRUE(loaded.ok());
  EXPECT_TRUE(same_state(d, *loaded));
  // Saving is repeatable: a document that went through load writes the very bytes it was read
  // from.
  EXPECT_EQ(loaded->save(), saved);
}

TEST(DocumentText, SplicesCountUnicodeScalarValues) {
  Document d;
  auto t = text_obj(d);
  ASSERT_TRUE(d.splice_text(t, 0, 0, "héllo wörld").ok());
  // Positions and lengths count code points, not bytes. Deleting 4 from index 1 removes "éllo",
  // which is 5 bytes long, and "i" takes its place, giving "hi wörld".
  ASSERT_TRUE(d.splice_text(t, 1, 4, "i").ok());
  EXPECT_EQ(d.text(t), "hi wörld");
  ASSERT_TRUE(d.splice_text(t, 5, 1, "😀").ok());
  EXPECT_EQ(d.text(t), "hi wö😀ld");
  EXPECT_EQ(d.length(t), 8u);
  EXPECT_EQ(d.get(t, 5)->scalar(), ScalarValue::str("😀"));
  // The text has 8 characters, so 8 would be the last valid insert position and 9 is refused.
  EXPECT_FALSE(d.splice_text(t, 9, 0, "x").ok());
  // 0xc3 begins a two-byte UTF-8 sequence whose second byte is absent, so the text is invalid.
  EXPECT_FALSE(d.splice_text(t, 0, 0, "\xc3").ok());
  // A delete count that runs past the end is cut to what is there: from index 6 just "ld" is
  // removed, and the call succeeds.
  ASSERT_TRUE(d.splice_text(t, 6, 100, "").ok());
  EXPECT_EQ(d.text(t), "hi wö😀");
  ASSERT_TRUE(d.delete_index(t, 0).ok());
  EXPECT_EQ(d.text(t), "i wö😀");
}

TEST(DocumentText, LongTextStaysConsistent) {
  Document d;
  auto t = text_obj(d);
  // A plain string takes the same edits and serves as the reference. The comparison works because
  // the inserted text is ASCII, so a byte offset in the string equals a character index in the
  // document.
  std::string expect;
  uint32_t seed = 7;
  auto rnd = [&](uint32_t n) {
    // A linear congruential generator with a fixed starting seed, wrapping at 32 bits. The result
    // is taken from bit 8 upwards because the low bits of such a generator repeat after very few
    // steps.
    seed = seed * 1103515245 + 12345;
    return (seed >> 8) % n;
  };
  for (int i = 0; i < 5000; ++i) {
    size_t pos = rnd(static_cast<uint32_t>(expect.size() + 1));
    if (rnd(3) == 0 && pos < expect.size()) {
      // The count is capped at what remains after pos and may be 0, in which case the splice
      // changes nothing and must still succeed.
      size_t del = std::min<size_t>(rnd(5), expect.size() - pos);
      ASSERT_TRUE(d.splice_text(t, pos, del, "").ok());
      expect.erase(pos, del);
    } else {
      std::string s(1 + rnd(3), static_cast<char>('a' + rnd(26)));
      ASSERT_TRUE(d.splice_text(t, pos, 0, s).ok());
      expect.insert(pos, s);
    }
  }
  EXPECT_EQ(d.text(t), expect);
  d.commit(1);
  auto loaded = Document::load(d.save());
  ASSERT_TRUE(loaded.ok()) << loaded.error().message();
  // The object id obtained from the first document works in the loaded one, because ids belong to
  // the history and not to one instance.
  EXPECT_EQ(loaded->text(t), expect);
}

TEST(DocumentConflicts, ConcurrentPutsKeepAllValuesInOneOrder) {
  Document a = doc_with_actor("a");
  ASSERT_TRUE(a.put(kRoot, "k", ScalarValue::int64(0)).ok());
  a.commit(1);
  Document b = a.fork();
  // The fork needs its own actor before it writes. The two puts below both take counter 2, after
  // the shared put took 1, so the actor is what tells them apart.
  ASSERT_TRUE(b.set_actor(actor("b")).ok());
  ASSERT_TRUE(a.put(kRoot, "k", ScalarValue::int64(1)).ok());
  ASSERT_TRUE(b.put(kRoot, "k", ScalarValue::int64(2)).ok());
  a.commit(2);
  b.commit(2);
  // Merging each way from untouched copies shows that the order in which a replica learns of the
  // two changes does not affect the result.
  Document ab = a, ba = b;
  ASSERT_TRUE(ab.merge(b).ok());
  ASSERT_TRUE(ba.merge(a).ok());
  auto all = ab.get_all(kRoot, "k");
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all, ba.get_all(kRoot, "k"));
  // Same counter: the greater actor wins.
  EXPECT_EQ(all[0].scalar(), ScalarValue::int64(2));
  EXPECT_EQ(ab.get(kRoot, "k")->scalar(), ScalarValue::int64(2));
  // A later put resolves the conflict.
  ASSERT_TRUE(ab.put(kRoot, "k", ScalarValue::int64(3)).ok());
  EXPECT_EQ(ab.get_all(kRoot, "k").size(), 1u);
  EXPECT_TRUE(same_state(a.fork(), a));
}

// Many keys (a map indexes its keys past a few), each with concurrent values, some of them
// objects: copies, merges and loads read the same registers.
TEST(DocumentConflicts, ManyKeysWithConcurrentValuesSurviveCopiesAndLoads) {
  Document a = doc_with_actor("a");
  a.commit(1);
  Document b = a.fork();
  ASSERT_TRUE(b.set_actor(actor("b")).ok());
  for (int i = 0; i < 40; ++i) {
    const std::string key = "key" + std::to_string(i);
    ASSERT_TRUE(a.put(kRoot, key, ScalarValue::int64(i)).ok());
    // Every third key gets a list on b's side and an integer on a's, so a conflict can mix an
    // object with a scalar. The other strings repeat every five keys, so equal values occur under
    // different keys.
    if (i % 3 == 0) {
      ASSERT_TRUE(b.put_object(kRoot, key, ObjType::kList).ok());
    } else {
      ASSERT_TRUE(b.put(kRoot, key, ScalarValue::str("b" + std::to_string(i % 5))).ok());
    }
  }
  a.commit(2);
  b.commit(2);
  Document ab = a;
  ASSERT_TRUE(ab.merge(b).ok());
  auto loaded = Document::load(ab.save());
  ASSERT_TRUE(loaded.ok());
  // Taken before key7 is deleted from ab. The delete removes both concurrent values there, while
  // this copy must go on showing both.
  const Document copy = ab;
  for (const Document* d : std::initializer_list<const Document*>{&ab, &*loaded, &copy}) {
    EXPECT_EQ(d->length(kRoot), 40u);
    for (int i = 0; i < 40; ++i) {
      auto all = d->get_all(kRoot, "key" + std::to_string(i));
      ASSERT_EQ(all.size(), 2u) << i;
      EXPECT_EQ(all, ab.get_all(kRoot, "key" + std::to_string(i))) << i;
    }
  }
  EXPECT_TRUE(same_state(copy, *loaded));
  ASSERT_TRUE(ab.delete_key(kRoot, "key7").ok());
  EXPECT_FALSE(ab.get(kRoot, "key7"));
  EXPECT_EQ(copy.get_all(kRoot, "key7").size(), 2u);
}

TEST(DocumentConflicts, ConcurrentInsertAtSamePositionIsDeterministic) {
  Document a = doc_with_actor("a");
  auto t = text_obj(a);
  ASSERT_TRUE(a.splice_text(t, 0, 0, "[]").ok());
  a.commit(1);
  Document b = a.fork();
  ASSERT_TRUE(b.set_actor(actor("b")).ok());
  ASSERT_TRUE(a.splice_text(t, 1, 0, "aa").ok());
  ASSERT_TRUE(b.splice_text(t, 1, 0, "bb").ok());
  // b also deletes the "[" that both inserts were placed after. The deleted character must still
  // serve as their anchor, or the two sides could place the new text differently.
  ASSERT_TRUE(b.delete_index(t, 0).ok());
  a.commit(2);
  b.commit(2);
  Document ab = a, ba = b;
  ASSERT_TRUE(ab.merge(b).ok());
  ASSERT_TRUE(ba.merge(a).ok());
  EXPECT_EQ(ab.text(t), ba.text(t));
  // Both runs start at counter 4, after the text object, "[" and "]" took 1 to 3. The greater
  // actor's run comes first, and the runs stay whole instead of mixing into something like "baba".
  EXPECT_EQ(ab.text(t), "bbaa]");
  EXPECT_TRUE(ab.save() == ba.save());
}

TEST(DocumentConflicts, UpdateWinsOverConcurrentDelete) {
  Document a = doc_with_actor("a");
  auto l = *a.put_object(kRoot, "l", ObjType::kList);
  ASSERT_TRUE(a.insert(l, 0, ScalarValue::int64(1)).ok());
  a.commit(1);
  Document b = a.fork();
  ASSERT_TRUE(a.delete_index(l, 0).ok());
  // The delete on a covers the value it had seen, 1. This put is unknown to it, so after the merge
  // the element is still there and holds 2.
  ASSERT_TRUE(b.put(l, 0, ScalarValue::int64(2)).ok());
  a.commit(2);
  b.commit(2);
  ASSERT_TRUE(a.merge(b).ok());
  ASSERT_EQ(a.length(l), 1u);
  EXPECT_EQ(a.get(l, 0)->scalar(), ScalarValue::int64(2));
}

// One row for each way a mark can grow. The mark covers "cd" in "ab cd ef", and the typed text
// becomes "ab <cd> ef", so the expected string shows which edges took in the new character.
struct ExpandCase {
  Expand expand;
  const char* expect;  // the marked text after typing "<" at the start edge and ">" at the end
};

class MarkExpand : public ::testing::TestWithParam<ExpandCase> {};

TEST_P(MarkExpand, TypingAtEdgesFollowsExpand) {
  Document d;
  auto t = text_obj(d);
  ASSERT_TRUE(d.splice_text(t, 0, 0, "ab cd ef").ok());
  ASSERT_TRUE(d.mark(t, 3, 5, "bold", ScalarValue::boolean(true), GetParam().expand).ok());
  // The end edge is typed at first because that leaves index 3 valid for the start edge. In the
  // other order the "<" would push the end edge from 5 to 6.
  ASSERT_TRUE(d.splice_text(t, 5, 0, ">").ok());
  ASSERT_TRUE(d.splice_text(t, 3, 0, "<").ok());
  auto marks = d.marks(t);
  ASSERT_EQ(marks.size(), 1u);
  // Marks count characters while substr counts bytes, which agree here because the text is ASCII.
  // With kBoth the mark runs from 3 to 7 and yields "<cd>", with kNone from 4 to 6 and yields
  // "cd".
  EXPECT_EQ(d.text(t).substr(marks[0].start, marks[0].end - marks[0].start), GetParam().expect);
  EXPECT_EQ(marks[0].name, "bold");
}

INSTANTIATE_TEST_SUITE_P(All, MarkExpand,
                         ::testing::Values(ExpandCase{Expand::kNone, "cd"},
                                           ExpandCase{Expand::kBefore, "<cd"},
                                           ExpandCase{Expand::kAfter, "cd>"},
                                           ExpandCase{Expand::kBoth, "<cd>"}));

TEST(DocumentMarks, UnmarkSplitsAndLaterMarkWins) {
  Document d;
  auto t = text_obj(d);
  ASSERT_TRUE(d.splice_text(t, 0, 0, "0123456789").ok());
  ASSERT_TRUE(d.mark(t, 0, 10, "color", ScalarValue::str("red")).ok());
  ASSERT_TRUE(d.unmark(t, 3, 5, "color").ok());
  ASSERT_TRUE(d.mark(t, 7, 9, "color", ScalarValue::str("blue")).ok());
  ASSERT_TRUE(d.mark(t, 1, 2, "size", ScalarValue::int64(12)).ok());
  // Ranges include their start and exclude their end, and are listed by start. The unmark leaves a
  // hole from 3 to 5 and blue replaces red from 7 to 9, so red appears as three pieces. The size
  // mark has another name, so it overlaps red without splitting it.
  std::vector<Mark> want = {{0, 3, "color", ScalarValue::str("red")},
                            {1, 2, "size", ScalarValue::int64(12)},
                            {5, 7, "color", ScalarValue::str("red")},
                            {7, 9, "color", ScalarValue::str("blue")},
                            {9, 10, "color", ScalarValue::str("red")}};
  EXPECT_EQ(d.marks(t), want);
  // Marks are cut to the window asked for: red from 5 to 7 shows as 6 to 7, and blue from 7 to 9
  // as 7 to 8.
  std::vector<Mark> clipped = {{6, 7, "color", ScalarValue::str("red")},
                               {7, 8, "color", ScalarValue::str("blue")}};
  EXPECT_EQ(d.marks_in(t, 6, 8), clipped);
  // Deleting the marked text keeps the rest of the mark in place.
  ASSERT_TRUE(d.splice_text(t, 0, 2, "").ok());
  EXPECT_EQ(d.marks(t)[0], (Mark{0, 1, "color", ScalarValue::str("red")}));
  // An empty range has nothing to mark and is refused, as is a null value on the next line.
  EXPECT_FALSE(d.mark(t, 2, 2, "x", ScalarValue::boolean(true)).ok());
  EXPECT_FALSE(d.mark(t, 0, 1, "x", ScalarValue()).ok());
}

TEST(DocumentTransaction, CommitRollbackAndPendingRanges) {
  Document d = doc_with_actor("me");
  auto t = text_obj(d);
  ASSERT_TRUE(d.splice_text(t, 0, 0, "hello").ok());
  EXPECT_TRUE(d.has_pending());
  auto h1 = d.commit(100, "first");
  ASSERT_TRUE(h1);
  EXPECT_FALSE(d.has_pending());
  // With nothing staged, commit makes no change and returns no hash, so the heads stay as they
  // are.
  EXPECT_FALSE(d.commit(101));
  ASSERT_TRUE(d.splice_text(t, 5, 0, " world").ok());
  ASSERT_TRUE(d.splice_text(t, 0, 0, ">").ok());
  // Ranges are given in the text as it now stands. " world" was typed at 5 to 11, and the ">" put
  // in front afterwards moves it to 6 to 12.
  EXPECT_EQ(d.pending_text_ranges(t), (std::vector<TextRange>{{0, 1}, {6, 12}}));
  // The count is of ops, not characters: two splices wrote seven characters, and undoing them
  // reports 2.
  EXPECT_EQ(d.rollback(), 2u);
  EXPECT_EQ(d.text(t), "hello");
  EXPECT_EQ(d.heads(), std::vector<ChangeHash>{*h1});
  ASSERT_TRUE(d.splice_text(t, 5, 0, "!").ok());
  auto h2 = d.commit(102);
  // The text is now "hello!", and each query reports just the characters inserted by the change
  // named: the "!" at 5 to 6 for the second, "hello" at 0 to 5 for the first.
  EXPECT_EQ(d.inserted_text_ranges(t, {*h2}), (std::vector<TextRange>{{5, 6}}));
  EXPECT_EQ(d.inserted_text_ranges(t, {*h1}), (std::vector<TextRange>{{0, 5}}));
}

TEST(DocumentHistory, ChangesCarryMetadataInCausalOrder) {
  Document d = doc_with_actor("me");
  ASSERT_TRUE(d.put(kRoot, "a", ScalarValue::int64(1)).ok());
  auto h1 = *d.commit(10, "one");
  ASSERT_TRUE(d.put(kRoot, "b", ScalarValue::int64(2)).ok());
  ASSERT_TRUE(d.put(kRoot, "c", ScalarValue::int64(3)).ok());
  auto h2 = *d.commit(20);
  auto all = d.get_changes();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].hash, h1);
  EXPECT_EQ(all[0].message, "one");
  EXPECT_EQ(all[0].time, 10);
  EXPECT_EQ(all[0].actor, actor("me"));
  EXPECT_EQ(all[1].seq, 2u);
  EXPECT_EQ(all[1].deps, std::vector<ChangeHash>{h1});
  EXPECT_EQ(all[1].num_ops, 2u);
  EXPECT_FALSE(all[1].message);
  // The argument names heads already known, and the result is what came after them: one change
  // after h1, none after h2.
  EXPECT_EQ(d.get_changes({h1}).size(), 1u);
  EXPECT_TRUE(d.get_changes({h2}).empty());
  // Op counters run on across changes. The first change used counter 1, so the second starts at 2
  // and its two puts take 2 and 3.
  EXPECT_EQ(d.get_change_by_hash(h2)->start_op, 2u);
  EXPECT_EQ(d.heads(), std::vector<ChangeHash>{h2});
  EXPECT_EQ(h2.to_hex().size(), 64u);
  // Hashes survive save and load.
  auto loaded = Document::load(d.save());
  ASSERT_TRUE(loaded.ok()) << loaded.error().message();
  EXPECT_EQ(loaded->heads(), d.heads());
  EXPECT_EQ(loaded->get_change_by_hash(h1)->message, "one");
}

// A long history of small changes, as a watch session writes it: the older part of the
// log is kept compressed, and reads, saves, a rejected batch cut back into it and a
// rollback replaying it all give what the changes wrote.
TEST(DocumentHistory, LongHistoryReadsAndCutsBackLikeAShortOne) {
  // kKept is where the history is later split in two. It lies deep inside the 3000 changes, so a
  // batch undone back to that point has to give up 1500 of them.
  constexpr int kChanges = 3000, kKept = 1500;
  Document a = doc_with_actor("a");
  auto t = text_obj(a);
  a.commit(0);
  std::string dump_at_kept;
  // As each commit returned them: older ones are later read back from the history.
  std::vector<ChangeHash> committed{a.change_hash(0)};
  for (int i = 1; i < kChanges; ++i) {
    ASSERT_TRUE(a.splice_text(t, a.length(t), 0, std::string(1, 'a' + i % 26)).ok());
    if (i % 7 == 0) ASSERT_TRUE(a.put(kRoot, "n", ScalarValue::int64(i)).ok());
    committed.push_back(*a.commit(
        i, i % 50 == 0 ? std::optional<std::string>("m" + std::to_string(i)) : std::nullopt));
    // After pass i the document holds i + 1 changes, counting the one that created the text, so
    // this records the state at exactly 1500 changes for the comparison after the refused batch.
    if (i + 1 == kKept) dump_at_kept = a.debug_dump();
  }
  auto loaded = Document::load(a.save());
  ASSERT_TRUE(loaded.ok()) << loaded.error().message();
  EXPECT_TRUE(same_state(*loaded, a));
  EXPECT_EQ(loaded->save(), a.save());
  auto all = a.get_changes();
  ASSERT_EQ(all.size(), static_cast<size_t>(kChanges));
  // The samples fall in old and recent parts of the log, and both with and without a message: 300
  // and 1650 are multiples of 50 and carry one, 3 and 2999 do not.
  for (int i : {3, 300, 1650, kChanges - 1}) {
    auto c = loaded->get_change_by_hash(all[i].hash);
    ASSERT_TRUE(c) << i;
    EXPECT_EQ(c->seq, all[i].seq);
    EXPECT_EQ(c->message, all[i].message);
    EXPECT_EQ(a.change_ops(all[i].hash)->size(), all[i].num_ops);
    // A hash that shares all but its last byte with a change's is no change's.
    auto bytes = all[i].hash.bytes();
    bytes[31] ^= 1;
    EXPECT_FALSE(loaded->get_change_by_hash(ChangeHash(bytes))) << i;
    EXPECT_FALSE(a.change_ops(ChangeHash(bytes))) << i;
  }
  // Old hashes read one at a time, newest first (each from the history), equal the
  // committed ones, in the writer and in a fresh load.
  for (const Document* d : {&a, &*loaded}) {
    for (int i = kChanges; i-- > 0;) ASSERT_EQ(d->change_hash(i), committed[i]) << i;
    EXPECT_EQ(d->get_changes().back().deps, std::vector<ChangeHash>{committed[kChanges - 2]});
  }
  for (int i = 0; i < kChanges; ++i) ASSERT_EQ(all[i].hash, committed[i]) << i;

  // A batch whose last change is invalid (it deletes an element no one wrote) leaves the
  // document as it was, though the batch reached well past the compressed part.
  const std::string history = a.save_after({});
  auto chunk = decode_chunk(history);
  ASSERT_TRUE(chunk.ok());
  std::vector<std::string> first(chunk->begin(), chunk->begin() + kKept);
  std::vector<std::string> rest(chunk->begin() + kKept, chunk->end());
  // Built by hand because the ordinary editing calls address text by index and could not name a
  // nonexistent element. Everything else about the change is made plausible, so that the delete is
  // what gets it refused.
  RawChange bad;
  bad.actor = actor("z");
  bad.seq = 1;
  // 1 << 20 is 1048576, above both the counters used by the history and the 999999 named by the
  // delete, so the target looks like an older element and the numbering gives no cause for
  // refusal.
  bad.start_op = 1u << 20;
  // Depending on the writer's heads makes this change applicable only after all the others, so the
  // batch fails at its very end, when there is the most to undo.
  bad.deps = a.heads();
  bad.others = {actor("a")};
  RawOp del;
  del.kind = OpKind::kTextDelete;
  del.obj = {1, 1};
  del.elem = {999999, 1};
  bad.ops = {del};
  Document c = doc_with_actor("c");
  ASSERT_TRUE(c.apply_incremental(encode_chunk(first)).ok());
  std::vector<std::string> with_bad = rest;
  with_bad.push_back(encode_change(bad));
  EXPECT_FALSE(c.apply_incremental(encode_chunk(with_bad)).ok());
  EXPECT_EQ(c.change_count(), static_cast<size_t>(kKept));
  EXPECT_EQ(c.debug_dump(), dump_at_kept);
  // The same changes without the bad one must now apply in full. This would fail if the refused
  // batch had left behind any trace, such as changes still counted as held.
  ASSERT_TRUE(c.apply_incremental(encode_chunk(rest)).ok());
  EXPECT_TRUE(same_state(c, a));
  EXPECT_EQ(c.save(), a.save());
  for (int i : {0, 5, kKept - 1, kKept, kChanges - 1}) EXPECT_EQ(c.change_hash(i), committed[i]);
  EXPECT_TRUE(c.get_change_by_hash(committed[17]));

  // A rollback replays the whole history.
  ASSERT_TRUE(a.splice_text(t, 0, 3, "xyz").ok());
  EXPECT_GT(a.rollback(), 0u);
  EXPECT_TRUE(same_state(*loaded, a));
}

TEST(DocumentStorage, IncrementalSavePointAndOutOfOrderDelivery) {
  Document a = doc_with_actor("a");
  EXPECT_EQ(a.save_incremental(), "");
  ASSERT_TRUE(a.put(kRoot, "x", ScalarValue::int64(1)).ok());
  a.commit(1);
  std::string first = a.save_incremental();
  EXPECT_EQ(bytes_kind(first), BytesKind::kChanges);
  EXPECT_EQ(a.save_incremental(), "");
  ASSERT_TRUE(a.put(kRoot, "y", ScalarValue::int64(2)).ok());
  std::string second = a.save_incremental();  // commits the staged op
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(bytes_kind(a.save()), BytesKind::kDocument);
  EXPECT_EQ(bytes_kind("junk"), BytesKind::kUnknown);

  Document b;
  // would_apply reports whether the dependencies are met, not whether something new would be
  // added: false here because the first change is missing, and true at the end of the test for a
  // document whose changes are all held.
  EXPECT_FALSE(*b.would_apply(second));
  EXPECT_TRUE(*b.would_apply(first));
  EXPECT_EQ(*b.apply_incremental(second), 0u);  // queued: its dependency is missing
  EXPECT_EQ(b.queued_count(), 1u);
  EXPECT_EQ(b.get_missing_deps(), std::vector<ChangeHash>{a.get_changes().front().hash});
  EXPECT_FALSE(b.get(kRoot, "y"));
  // Two changes are applied by one call: the one delivered, and the queued one that was waiting
  // for it.
  EXPECT_EQ(*b.apply_incremental(first), 2u);
  EXPECT_EQ(b.queued_count(), 0u);
  EXPECT_TRUE(b.get_missing_deps().empty());
  EXPECT_EQ(*b.apply_incremental(first), 0u);  // duplicate
  EXPECT_TRUE(same_state(a, b));
  a.reset_save_point();
  EXPECT_EQ(a.save_incremental(), "");
  EXPECT_EQ(*b.would_apply(a.save()), true);
}

TEST(DocumentStorage, BadBytesAreRejectedWithoutChangingTheDocument) {
  Document a = doc_with_actor("a");
  auto t = text_obj(a);
  ASSERT_TRUE(a.splice_text(t, 0, 0, "some text").ok());
  ASSERT_TRUE(a.mark(t, 1, 3, "b", ScalarValue::boolean(true)).ok());
  ASSERT_TRUE(a.put(kRoot, "n", ScalarValue::f64(2.5)).ok());
  a.commit(5, "msg");
  ASSERT_TRUE(a.put(kRoot, "m", ScalarValue::bytes("\x01\x02")).ok());
  a.commit(6);
  // Both encodings are tried, the whole document and the plain list of changes, since each is
  // decoded along its own path.
  for (const std::string& bytes : {a.save(), a.save_after({})}) {
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
      // Each proper prefix is tried, down to the empty string. A prefix may load or be refused,
      // but whatever loads must be complete enough to be walked from end to end by the dump.
      auto r = Document::load(bytes.substr(0, cut));
      if (r.ok()) (void)r->debug_dump();
    }
    uint32_t seed = 1;
    for (int i = 0; i < 2000; ++i) {
      std::string bad = bytes;
      seed = seed * 1103515245 + 12345;
      // The mask lies between 1 and 255 and so is never zero, which means that the chosen byte
      // really changes.
      bad[(seed >> 8) % bad.size()] ^= static_cast<char>(1 + (seed >> 20) % 255);
      Document b = doc_with_actor("b");
      // The receiver has content of its own, so a refused input that damaged existing state would
      // show up as a difference between the two dumps.
      ASSERT_TRUE(b.put(kRoot, "keep", ScalarValue::int64(1)).ok());
      b.commit(1);
      std::string before = b.debug_dump();
      auto r = b.apply_incremental(bad);
      if (!r.ok()) {
        EXPECT_EQ(b.debug_dump(), before);
      }
      (void)b.save();
    }
  }
}

// A peer's whole document is read for its history alone: the changes this one lacks are
// applied (and checked) as any others, those it holds are passed over.
TEST(DocumentSync, WholeDocumentBytesApplyTheChangesMissingLikeAMerge) {
  Document a = doc_with_actor("a");
  ObjId text = text_obj(a);
  ASSERT_TRUE(a.splice_text(text, 0, 0, "shared").ok());
  a.commit(1);
  Document b = a.fork();
  ASSERT_TRUE(b.splice_text(text, 6, 0, " text").ok());
  b.commit(2);
  auto list = b.put_object(kRoot, "list", ObjType::kList);
  ASSERT_TRUE(list.ok());
  ASSERT_TRUE(b.insert(*list, 0, ScalarValue::str("x")).ok());
  b.commit(3);
  ASSERT_TRUE(a.splice_text(text, 0, 0, ">").ok());
  a.commit(4);

  // The reference result, built from loaded copies before a receives anything, so that applying
  // the bytes can be compared with an ordinary merge of the same two histories.
  Document merged = *Document::load(a.save());
  ASSERT_TRUE(merged.merge(*Document::load(b.save())).ok());
  // a lacks the two changes b made after the fork, and the shared first one is not counted.
  // Applying the same bytes again therefore adds 0.
  EXPECT_EQ(*a.apply_incremental(b.save()), 2u);
  EXPECT_TRUE(same_state(a, merged));
  EXPECT_EQ(a.text(text), ">shared text");
  EXPECT_EQ(*a.apply_incremental(b.save()), 0u);
  EXPECT_TRUE(*a.would_apply(b.save()));

  // merge_document takes only a document of the same history.
  ASSERT_TRUE(b.put(kRoot, "k", ScalarValue::int64(1)).ok());
  b.commit(5);
  EXPECT_EQ(*a.merge_document(b.save()), 1u);
  ASSERT_TRUE(a.get(kRoot, "k"));
  EXPECT_EQ(a.get(kRoot, "k")->scalar(), ScalarValue::int64(1));
  Document other = doc_with_actor("o");
  ASSERT_TRUE(other.put(kRoot, "k", ScalarValue::int64(2)).ok());
  other.commit(6);
  // This document was started separately and shares no change with a, so it is refused, and the
  // value a holds under the same key stays 1.
  EXPECT_FALSE(a.merge_document(other.save()).ok());
  EXPECT_FALSE(a.merge_document(b.save_after(a.heads())).ok());  // change bytes
  EXPECT_EQ(a.get(kRoot, "k")->scalar(), ScalarValue::int64(1));
}

// What a reader keeps beside a document, as the derived slot holds it.
struct Probe : DerivedData {
  int value = 0;
};

TEST(DocumentDerived, EditsAfterNameWhatLaterChangesAndStagedOpsWrote) {
  Document a = doc_with_actor("a");
  ObjId text = text_obj(a);
  auto list = a.put_object(kRoot, "list", ObjType::kList);
  ASSERT_TRUE(list.ok());
  a.commit(1);
  // The number of changes held serves as a bookmark: edits_after reports what was written by
  // changes from this position on, together with the ops still staged.
  const size_t applied = a.change_count();

  Document b = a.fork();
  ASSERT_TRUE(b.splice_text(text, 0, 0, "hi").ok());
  ASSERT_TRUE(b.put(kRoot, "k", ScalarValue::int64(1)).ok());
  b.commit(2);
  const uint64_t before = a.revision();
  ASSERT_TRUE(a.apply_incremental(b.save_after(a.heads())).ok());
  EXPECT_GT(a.revision(), before);
  ASSERT_TRUE(a.insert(*list, 0, ScalarValue::int64(7)).ok());
  ASSERT_TRUE(a.splice_text(text, 2, 0, "!").ok());  // the same object again: one entry

  auto edits = a.edits_after(applied, 10);
  ASSERT_TRUE(edits.has_value());
  EXPECT_EQ(*edits,
            (std::vector<Place>{{text, std::nullopt}, {kRoot, "k"}, {*list, std::nullopt}}));
  // Three places were written and the limit is 2, so there is no answer instead of a shortened
  // list. A caller can thus tell too many edits from a complete result.
  EXPECT_FALSE(a.edits_after(applied, 2).has_value());
  EXPECT_EQ(a.edits_after(a.change_count(), 10)->size(), 2u);  // the staged ops alone

  EXPECT_EQ(a.parent_of(text), (Place{kRoot, "text"}));
  EXPECT_FALSE(a.parent_of(kRoot).has_value());

  const uint64_t staged = a.revision();
  a.rollback();
  // A rollback moves the revision on and does not return it to its former number, so a reader who
  // remembers the revision seen with the staged ops will notice that they are gone.
  EXPECT_GT(a.revision(), staged);
  EXPECT_TRUE(a.edits_after(a.change_count(), 10)->empty());
}

TEST(DocumentDerived, ListEditsAfterNameTheElementsLaterChangesInsertedAndDeleted) {
  Document a = doc_with_actor("a");
  auto list = a.put_object(kRoot, "list", ObjType::kList);
  ASSERT_TRUE(list.ok());
  ASSERT_TRUE(a.splice_list(*list, 0, 0, {ScalarValue::str("x"), ScalarValue::str("y")}).ok());
  a.commit(1);
  const size_t applied = a.change_count();
  const ElemId x = *a.element_id_at(*list, 0), y = *a.element_id_at(*list, 1);

  // A peer's text insert takes several counters before the list insert that follows it
  // in the same change.
  Document b = a.fork();
  auto text = b.put_object(kRoot, "t", ObjType::kText);
  ASSERT_TRUE(b.splice_text(*text, 0, 0, "many characters").ok());
  ASSERT_TRUE(b.insert(*list, 2, ScalarValue::str("z")).ok());
  b.commit(2);
  // In b's change the text object takes counter 4 and its 15 characters 5 to 19, so z gets 20,
  // although its insert is the third op. Counting one per op would give 6 and name the wrong
  // element.
  const ElemId z = *b.element_id_at(*list, 2);
  ASSERT_TRUE(a.apply_incremental(b.save_after(a.heads())).ok());
  ASSERT_TRUE(a.delete_index(*list, 0).ok());  // x
  a.commit(3);
  ASSERT_TRUE(a.insert(*list, 0, ScalarValue::str("w")).ok());
  const ElemId w = *a.element_id_at(*list, 0);
  ASSERT_TRUE(a.delete_index(*list, 0).ok());  // w again, staged
  // Index 0 is y again by now, since x and w are both deleted.
  ASSERT_TRUE(a.put(*list, 0, ScalarValue::str("y2")).ok());

  auto edits = a.list_edits_after(*list, applied, 10);
  ASSERT_TRUE(edits.has_value());
  // w was both inserted and deleted after the bookmark, and it appears in both lists instead of
  // cancelling out.
  EXPECT_EQ(edits->inserted, (std::vector<ElemId>{z, w}));
  EXPECT_EQ(edits->removed, (std::vector<ElemId>{x, w}));
  EXPECT_EQ(edits->overwritten, std::vector<ElemId>{y});
  // The entries of the three lists count together: 2 inserted, 2 removed and 1 overwritten make 5,
  // which is over the limit of 4.
  EXPECT_FALSE(a.list_edits_after(*list, applied, 4).has_value());
  EXPECT_EQ(a.list_edits_after(*list, a.change_count(), 10)->inserted, std::vector<ElemId>{w});
  EXPECT_FALSE(a.list_edits_after(*text, applied, 10).has_value());  // not a list
}

TEST(DocumentDerived, TheSlotMovesWithTheDocumentButIsNotCopied) {
  Document a;
  a.derived() = std::make_shared<Probe>();
  // Data derived from one document would go stale as soon as the copy was edited on its own, so
  // construction by copy and copy assignment both leave the slot empty. A move hands it over.
  Document copy(a);
  EXPECT_EQ(copy.derived(), nullptr);
  Document assigned;
  assigned = a;
  EXPECT_EQ(assigned.derived(), nullptr);
  Document moved(std::move(a));
  EXPECT_NE(dynamic_cast<Probe*>(moved.derived().get()), nullptr);
}

// Random concurrent edits on several replicas, exchanged in random order with duplicates:
// every replica ends with the same state and the same saved bytes.
TEST(DocumentConvergence, RandomConcurrentEditsConverge) {
  for (uint32_t round = 0; round < 20; ++round) {
    uint32_t seed = round * 7919 + 1;
    auto rnd = [&](uint32_t n) {
      seed = seed * 1103515245 + 12345;
      // The generator steps even when n is 0, and the result is then 0 instead of a division by
      // zero.
      return n == 0 ? 0 : (seed >> 8) % n;
    };
    std::vector<Document> docs(3);
    for (size_t i = 0; i < docs.size(); ++i) {
      ASSERT_TRUE(docs[i].set_actor(ActorId(std::string(1, static_cast<char>('a' + i)))).ok());
    }
    auto t = *docs[0].put_object(kRoot, "t", ObjType::kText);
    auto l = *docs[0].put_object(kRoot, "l", ObjType::kList);
    docs[0].commit(0);
    // All replicas must hold the text and the list before the random edits begin, because the
    // edits refer to them by the ids created on the first replica.
    for (size_t i = 1; i < docs.size(); ++i) ASSERT_TRUE(docs[i].merge(docs[0]).ok());
    std::vector<std::string> sent;
    for (int step = 0; step < 150; ++step) {
      Document& d = docs[rnd(3)];
      size_t tl = d.length(t), ll = d.length(l);
      switch (rnd(7)) {
        case 0:
          ASSERT_TRUE(
              d.put(kRoot, std::string(1, 'p' + rnd(3)), ScalarValue::int64(rnd(100))).ok());
          break;
        case 1:
          ASSERT_TRUE(
              d.splice_text(t, rnd(tl + 1), 0, std::string(1 + rnd(3), 'a' + rnd(26))).ok());
          break;
        case 2:
          if (tl) {
            ASSERT_TRUE(d.splice_text(t, rnd(tl), 1, "").ok());
          }
          break;
        case 3:
          if (tl > 1) {
            size_t s = rnd(tl - 1);
            // The range is never empty and stays inside the text. For a length of 10 and s = 4 the
            // end falls between 5 and 9.
            ASSERT_TRUE(d.mark(t, s, s + 1 + rnd(tl - s - 1), "m" + std::to_string(rnd(2)),
                               ScalarValue::int64(rnd(3)), static_cast<Expand>(rnd(4)))
                            .ok());
          }
          break;
        case 4:
          ASSERT_TRUE(d.insert(l, rnd(ll + 1), ScalarValue::int64(rnd(10))).ok());
          break;
        case 5:
          if (ll) {
            ASSERT_TRUE(rnd(2) ? d.delete_index(l, rnd(ll)).ok()
                               : d.put(l, rnd(ll), ScalarValue::str("p")).ok());
          }
          break;
        case 6: {
          // Each pass puts a new map under the same key, so replicas that do this concurrently
          // leave competing objects there, and the edits inside each of them have to converge too.
          auto m = d.put_object(kRoot, "obj", ObjType::kMap);
          ASSERT_TRUE(m.ok());
          ASSERT_TRUE(d.put(*m, "v", ScalarValue::int64(step)).ok());
          break;
        }
      }
      // About one step in three commits, so a change often gathers several edits, and edits from
      // different replicas overlap before they are exchanged.
      if (rnd(3) == 0) {
        d.commit(step);
        sent.push_back(d.save_incremental());
      }
      if (rnd(4) == 0 && !sent.empty()) {
        ASSERT_TRUE(docs[rnd(3)].apply_incremental(sent[rnd(sent.size())]).ok());
      }
    }
    // Saving also commits what is still staged, so after this the list contains the last edits of
    // every replica.
    for (auto& d : docs) sent.push_back(d.save_incremental());
    for (auto& d : docs) {
      // The random pass may repeat some entries and miss others. The pass in order that follows
      // delivers each one, so no change can still be waiting for a dependency when the queue is
      // checked.
      for (size_t k = 0; k < sent.size(); ++k) {
        ASSERT_TRUE(d.apply_incremental(sent[rnd(sent.size())]).ok());
      }
      for (const auto& s : sent) ASSERT_TRUE(d.apply_incremental(s).ok());
      EXPECT_EQ(d.queued_count(), 0u);
    }
    for (size_t i = 1; i < docs.size(); ++i) {
      EXPECT_TRUE(same_state(docs[0], docs[i])) << docs[0].debug_dump() << "\n"
                                                << docs[i].debug_dump();
      EXPECT_TRUE(docs[0].save() == docs[i].save());
    }
    auto loaded = Document::load(docs[0].save());
    ASSERT_TRUE(loaded.ok()) << loaded.error().message();
    EXPECT_TRUE(same_state(*loaded, docs[0]));
  }
}

}  // namespace
}  // namespace crdt

namespace crdt {
namespace {

// The document the apply fuzzer starts from (fuzz/crdt_apply_fuzz.cc).
Document fuzz_base() {
  // Stored inputs may refer to this document's objects and changes, so the actor, the order of the
  // edits and the commit time need to stay in step with the fuzzer, or a replay would no longer
  // reach the same code.
  Document d;
  EXPECT_TRUE(d.set_actor(ActorId(std::string("base"))).ok());
  auto t = *d.put_object(ObjId::root(), "t", ObjType::kText);
  EXPECT_TRUE(d.splice_text(t, 0, 0, "hello world").ok());
  EXPECT_TRUE(d.mark(t, 0, 5, "bold", ScalarValue::boolean(true)).ok());
  auto l = *d.put_object(ObjId::root(), "l", ObjType::kList);
  EXPECT_TRUE(d.insert(l, 0, ScalarValue::int64(1)).ok());
  EXPECT_TRUE(d.put(ObjId::root(), "k", ScalarValue::str("v")).ok());
  d.commit(1);
  return d;
}

// What the load fuzzer (fuzz/crdt_load_fuzz.cc) hands load() for one input: the rest of the
// input as is when the first byte is 0, else the rest in a zstd frame behind the header.
std::string load_fuzz_bytes(const std::string& input) {
  if (input.empty()) return {};
  if (input[0] == 0) return input.substr(1);
  // ZSTD_compressBound gives the largest size the compressed data can take, so the call below has
  // room enough. The real size n is smaller as a rule, and the unused tail is cut off when the
  // result is put together.
  std::string frame(ZSTD_compressBound(input.size() - 1), '\0');
  size_t n = ZSTD_compress(frame.data(), frame.size(), input.data() + 1, input.size() - 1, 1);
  if (ZSTD_isError(n)) return {};
  return std::string("VRNd\x01", 5) + frame.substr(0, n);
}

// Inputs the fuzzers once broke the store with, replayed the way each fuzzer uses them:
// each must be refused or give a document that saves and loads back to the same state.
// A small document touching every kind of op: two writers, concurrent edits merged,
// messages, marks, a list with puts and deletes, nested objects, every scalar type.
Document mixed_document() {
  // Actors, times, messages and the order of the edits all go into the saved bytes and hashes, so
  // altering any of them here makes the comparison with the stored files fail.
  Document a = doc_with_actor("alice");
  const ObjId root = ObjId::root();
  auto text = *a.put_object(root, "text", ObjType::kText);
  (void)a.splice_text(text, 0, 0, "Hello wörld 👋");
  (void)a.put(root, "n", ScalarValue::int64(-42));
  (void)a.put(root, "f", ScalarValue::f64(2.5));
  (void)a.put(root, "b", ScalarValue::boolean(true));
  (void)a.put(root, "z", ScalarValue());
  (void)a.put(root, "s", ScalarValue::str("x"));
  (void)a.put(root, "raw", ScalarValue::bytes(std::string("\0\1\2", 3)));
  (void)a.put(root, "at", ScalarValue::timestamp(1700000000123));
  a.commit(1700000000, "first");
  auto list = *a.put_object(root, "list", ObjType::kList);
  (void)a.splice_list(list, 0, 0,
                      {ScalarValue::str("p"), ScalarValue::str("q"), ScalarValue::str("r")});
  // The list becomes p, map, q, r. That is why bob's later put at index 2 replaces "q" while
  // alice, at the same time, deletes the "p" at index 0.
  auto inner = *a.insert_object(list, 1, ObjType::kMap);
  (void)a.put(inner, "k", ScalarValue::uint64(7));
  a.commit(1700000001);
  // Both sides continue from the second commit without seeing each other: alice makes the range 0
  // to 5 bold while bob removes bold from 3 to 6, and each also edits the text and the list.
  Document b = a.fork();
  EXPECT_TRUE(b.set_actor(actor("bob")).ok());
  (void)a.splice_text(text, 5, 0, ",");
  (void)a.mark(text, 0, 5, "bold", ScalarValue::boolean(true));
  (void)a.delete_index(list, 0);
  a.commit(1700000002, "comma");
  (void)b.splice_text(text, 0, 0, ">> ");
  (void)b.put(list, 2, ScalarValue::str("q2"));
  (void)b.delete_key(root, "z");
  (void)b.unmark(text, 3, 6, "bold");
  b.commit(1700000003);
  (void)a.merge(b);
  (void)a.splice_text(text, a.length(text), 0, "!");
  // This change follows the merge and so builds on both branches, which brings the document back
  // to a single head.
  a.commit(1700000004, "merged");
  return a;
}

// A file that can't be opened reads as an empty string, so the caller has to check for that.
// Binary mode keeps the bytes from being translated on platforms that do so for text.
std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Bytes written by an earlier build (testdata): this build reads them to the same
// document and history, and writes the same bytes again, whether it loaded them or
// made the document itself.
TEST(DocumentStorage, BytesSavedByAnEarlierBuildLoadAndSaveUnchanged) {
  const std::string saved = read_file("testdata/mixed_document.bin");
  const std::string changes = read_file("testdata/mixed_changes.bin");
  ASSERT_FALSE(saved.empty());
  ASSERT_FALSE(changes.empty());
  // The head is compared with a literal as well as with the rebuilt document, so a change in
  // hashing that affected both sides alike would still be noticed.
  const std::vector<std::string> heads = {
      "3a3806b8714d88339225da83496707245363e1182f46c39bf64030b51c19e925"};

  Document made = mixed_document();
  EXPECT_EQ(made.save(), saved);
  EXPECT_EQ(made.save_after({}), changes);

  auto loaded = Document::load(saved);
  ASSERT_TRUE(loaded.ok()) << loaded.error().message();
  std::vector<std::string> hex;
  for (const ChangeHash& h : loaded->heads()) hex.push_back(h.to_hex());
  EXPECT_EQ(hex, heads);
  EXPECT_TRUE(same_state(*loaded, made));
  EXPECT_EQ(loaded->save(), saved);
  EXPECT_EQ(loaded->save_after({}), changes);

  Document applied;
  // One for each commit in mixed_document: three by alice before the merge, one by bob, and
  // alice's last one after it.
  ASSERT_EQ(*applied.apply_incremental(changes), 5u);
  EXPECT_TRUE(same_state(applied, made));
  EXPECT_EQ(applied.save(), saved);

  // A change committed right after a load names the loaded heads by their hashes.
  auto fresh = Document::load(saved);
  ASSERT_TRUE(fresh.ok());
  ASSERT_TRUE(fresh->put(kRoot, "after", ScalarValue::int64(1)).ok());
  const auto hash = fresh->commit(1700000005);
  // The count of 1 is what matters: if the new change named its dependency by a hash this replica
  // does not hold, it would be queued and the count would be 0.
  ASSERT_EQ(*applied.apply_incremental(fresh->save_after(applied.heads())), 1u);
  EXPECT_EQ(applied.heads(), std::vector<ChangeHash>{*hash});
}

TEST(DocumentRegressions, FuzzerFindingsStayFixed) {
  size_t seen = 0;
  for (const char* dir : {"../../fuzz/crashers/crdt_apply", "../../fuzz/crashers/crdt_load"}) {
    // The paths depend on the directory the test runs in. One absent directory is tolerated, but
    // the check of seen at the end fails if no input was found at all, so the test can't pass
    // without having replayed anything.
    if (!std::filesystem::exists(dir)) continue;
    const bool load = std::string(dir).ends_with("crdt_load");
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      ++seen;
      // Every finding also goes through incremental apply, as it always has.
      for (const std::string& input : load ? std::vector<std::string>{bytes, load_fuzz_bytes(bytes)}
                                           : std::vector<std::string>{bytes}) {
        Document d = fuzz_base();
        // A refusal is an acceptable outcome. If the input is accepted, the resulting document
        // must be able to save itself and load back to an equal state.
        if (d.apply_incremental(input).ok()) {
          auto again = Document::load(d.save());
          ASSERT_TRUE(again.ok()) << entry.path() << ": " << again.error().message();
          EXPECT_TRUE(same_state(*again, d)) << entry.path();
        }
        auto loaded = Document::load(input);
        // Moves on to the next form of the same input, not to the next file, so a raw input that
        // fails to load does not keep the framed one from being tried.
        if (!loaded.ok()) continue;
        (void)loaded->debug_dump();
        (void)loaded->get_changes();
        auto again = Document::load(loaded->save());
        ASSERT_TRUE(again.ok()) << entry.path() << ": " << again.error().message();
        EXPECT_TRUE(same_state(*again, *loaded)) << entry.path();
      }
    }
  }
  EXPECT_GT(seen, 0u);
}

}  // namespace
}  // namespace crdt
