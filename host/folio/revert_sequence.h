// The sequence half of a revert (revert.h): taking back what changes did to one text or
// list object, element by element.
//
// A plan names elements by id: the ones the changes inserted (removed again where still
// visible) and the ones they deleted (put back at their place, as new elements holding
// the same character or value, where still deleted). For a text it also names the
// changes' mark ops, whose effect is taken back where they still decide a character's
// mark. `is_run_op` tells the changes' ops (every inserted character's id included).
// Staging writes into the document's open transaction; the caller rolls back on error.
#pragma once

#include <functional>
#include <optional>
#include <unordered_set>
#include <vector>

#include "host/common/error.h"
#include "host/crdt/document.h"

namespace folio::revert::detail {

using IsRunOp = std::function<bool(const crdt::OpId&)>;

struct Restore {
  crdt::ElemId elem;
  crdt::ScalarValue value;  // lists: the value to put back (texts read the character)
};

struct SeqPlan {
  std::vector<crdt::ElemId> remove;
  std::vector<Restore> restore;
  std::unordered_set<crdt::OpId> marks;  // the changes' mark ops on this text
};

vorn::Status revert_text(crdt::Document& doc, const crdt::ObjId& text, const SeqPlan& plan,
                         const IsRunOp& is_run_op);

// `unique_values` skips putting back a value the list already shows (a block id that is
// in the order again).
vorn::Status revert_list(crdt::Document& doc, const crdt::ObjId& list, const SeqPlan& plan,
                         bool unique_values);

}  // namespace folio::revert::detail
