/*
 * Exercises the op-level history calls of Document through its public interface. Each test edits
 * and commits, then checks the ops of a chosen change against the current state, using ids to tie
 * the two views together. Deleted elements are checked as well as visible ones, and one test
 * repeats its checks on a saved and reloaded copy.
 */
#include <gtest/gtest.h>

#include "host/crdt/document.h"

namespace crdt {
namespace {

const ObjId kRoot = ObjId::root();

Document with_actor(const char* name) {
  Document d;
  // EXPECT rather than ASSERT, because ASSERT macros return without a value and so need a void
  // function.
  EXPECT_TRUE(d.set_actor(ActorId(std::string(name))).ok());
  return d;
}

const ChangeOp* find_kind(const std::vector<ChangeOp>& ops, OpKind kind) {
  // Returns the first match as a pointer into ops, so the vector must outlive it.
  for (const ChangeOp& op : ops) {
    if (op.kind == kind) return &op;
  }
  return nullptr;
}

TEST(DocumentOps, ChangeOpsNameWhatEachOpOverwrote) {
  Document d = with_actor("alice");
  auto list = *d.put_object(kRoot, "list", ObjType::kList);
  ASSERT_TRUE(d.put(kRoot, "k", ScalarValue::int64(1)).ok());
  ASSERT_TRUE(d.insert(list, 0, ScalarValue::str("a")).ok());
  d.commit(1);
  // A second actor makes the new ops overwrite values written under another actor's ids.
  ASSERT_TRUE(d.set_actor(ActorId(std::string("bob"))).ok());
  ASSERT_TRUE(d.put(kRoot, "k", ScalarValue::int64(2)).ok());
  ASSERT_TRUE(d.delete_index(list, 0).ok());
  ASSERT_TRUE(d.put(kRoot, "fresh", ScalarValue::boolean(true)).ok());
  auto hash = d.commit(2);
  ASSERT_TRUE(hash);

  // Loaded elsewhere, the ops read the same.
  auto other = Document::load(d.save());
  ASSERT_TRUE(other.ok());
  for (const Document* doc : {&d, &*other}) {
    auto ops = doc->change_ops(*hash);
    ASSERT_TRUE(ops);
    ASSERT_EQ(ops->size(), 3u);
    const ChangeOp& put = (*ops)[0];
    EXPECT_EQ(put.kind, OpKind::kMapPut);
    EXPECT_EQ(put.key, "k");
    EXPECT_EQ(put.value, ScalarValue::int64(2));
    ASSERT_EQ(put.overwritten.size(), 1u);
    EXPECT_EQ(put.overwritten[0]->scalar(), ScalarValue::int64(1));
    const ChangeOp& del = (*ops)[1];
    EXPECT_EQ(del.kind, OpKind::kListDelete);
    EXPECT_EQ(del.obj, list);
    ASSERT_EQ(del.overwritten.size(), 1u);
    EXPECT_EQ(del.overwritten[0]->scalar(), ScalarValue::str("a"));
    // A key with no earlier value has nothing to overwrite.
    EXPECT_TRUE((*ops)[2].pred.empty());
    EXPECT_EQ(doc->value_ops(kRoot, "k"), std::vector<OpId>{put.id});
    // The delete leaves its element without a current value op.
    EXPECT_TRUE(doc->value_ops(list, del.elem).empty());
  }
  // An unknown hash gives nullopt rather than an empty list.
  EXPECT_FALSE(d.change_ops(ChangeHash()));
}

TEST(DocumentOps, SequenceAndMarkOpsKeepTombstones) {
  Document d = with_actor("alice");
  auto text = *d.put_object(kRoot, "t", ObjType::kText);
  ASSERT_TRUE(d.splice_text(text, 0, 0, "héllo").ok());
  d.commit(1);
  ASSERT_TRUE(d.mark(text, 1, 4, "bold", ScalarValue::boolean(true)).ok());
  // Removes "é" and the first "l", both inside the mark. The mark should still report gaps 1 to 4
  // below, because tombstones count there.
  ASSERT_TRUE(d.splice_text(text, 1, 2, "").ok());  // "hlo"
  auto hash = d.commit(2);

  std::vector<SeqElement> seq = d.sequence(text);
  ASSERT_EQ(seq.size(), 5u);
  std::string all, shown;
  for (const SeqElement& e : seq) {
    all += e.text;
    if (e.visible) shown += e.text;
  }
  EXPECT_EQ(all, "héllo");
  EXPECT_EQ(shown, "hlo");
  EXPECT_FALSE(seq[1].visible);

  std::vector<MarkOp> marks = d.mark_ops(text);
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].name, "bold");
  EXPECT_EQ(marks[0].start, 1u);
  EXPECT_EQ(marks[0].end, 4u);

  auto ops = d.change_ops(*hash);
  ASSERT_TRUE(ops);
  const ChangeOp* del = find_kind(*ops, OpKind::kTextDelete);
  ASSERT_TRUE(del);
  // The delete names the element by id, which its tombstone still carries.
  EXPECT_EQ(del->elem, seq[1].id);
  const ChangeOp* mark = find_kind(*ops, OpKind::kMark);
  ASSERT_TRUE(mark);
  EXPECT_EQ(mark->id, marks[0].id);
}

TEST(DocumentOps, TextInsertOpsCarryTheirCharacters) {
  Document d = with_actor("alice");
  auto text = *d.put_object(kRoot, "t", ObjType::kText);
  auto hash = d.commit(1);
  ASSERT_TRUE(d.splice_text(text, 0, 0, "añb").ok());
  hash = d.commit(2);
  auto ops = d.change_ops(*hash);
  ASSERT_TRUE(ops);
  const ChangeOp* insert = find_kind(*ops, OpKind::kTextInsert);
  ASSERT_TRUE(insert);
  EXPECT_EQ(insert->text, "añb");
  EXPECT_EQ(insert->chars, 3u);
  // Each inserted character takes its own counter, so the third is two past the op's id.
  EXPECT_EQ(d.element_ids(text)[2].counter, insert->id.counter + 2);
}

}  // namespace
}  // namespace crdt
