// What a committed change did, op by op, and the state its ops are judged against: the
// read-only view that reverting a change needs (Document::change_ops and its neighbours).
//
// Every id is resolved to a public OpId / ObjId, so these values mean the same on every
// replica that holds the change. They are copies; nothing here refers into a Document.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "host/crdt/change.h"
#include "host/crdt/types.h"

namespace crdt {

// One op of an applied change.
struct ChangeOp {
  OpId id;  // a text insert's first character; character k has id.counter + k
  OpKind kind = OpKind::kMapPut;
  ObjType make_type = ObjType::kMap;  // the object a make op created
  ObjId obj;
  std::string key;  // map ops: the key; marks: the name
  ElemId elem;      // list and text ops: the target, or the insert reference (counter 0:
                    // the start); marks: the start anchor
  ElemId elem2;     // marks: the end anchor
  AnchorSide start_side = AnchorSide::kStart;
  AnchorSide end_side = AnchorSide::kEnd;
  ScalarValue value;  // puts, scalar list inserts, marks (null: an unmark)
  std::string text;   // text inserts
  size_t chars = 0;   // text inserts: characters (ids) inserted
  std::vector<OpId> pred;
  // What the op overwrote: the value each pred op wrote, in pred order (an object for a
  // make op); nullopt for a pred whose op wrote no value.
  std::vector<std::optional<Value>> overwritten;
};

// One element of a list or text, deleted ones included (Document::sequence).
struct SeqElement {
  ElemId id;
  bool visible = false;
  std::string text;  // text objects: the character, as UTF-8
};

// One mark op of a text, resolved against the full element sequence: it covers the
// elements [start, end) of Document::sequence() (tombstones included).
struct MarkOp {
  OpId id;
  std::string name;
  ScalarValue value;  // null: the op removes the mark
  size_t start = 0;
  size_t end = 0;
};

}  // namespace crdt
