// History at the op level: a change's ops with what they overwrote, the ops behind the
// current values, and sequences and marks with their tombstones.
#include <algorithm>
#include <unordered_map>

#include "host/common/utf8.h"
#include "host/crdt/doc_state.h"

namespace crdt {
namespace {

bool makes_object(OpKind k) {
  return k == OpKind::kMapMake || k == OpKind::kListMake || k == OpKind::kListInsertMake;
}

// The value an applied op wrote, if it wrote one.
std::optional<Value> written_value(const Document::Impl& d, const OpRec& op) {
  // A make op's value is the new object, whose id is the op's own id.
  if (makes_object(op.kind)) return Value(op.make_type, ObjId(d.public_id(op.id)));
  if (op.kind == OpKind::kMapPut || op.kind == OpKind::kListPut || op.kind == OpKind::kListInsert) {
    return Value(d.scalar(op.value).value());
  }
  // Deletes, marks and text inserts end up here, so callers must accept an op without a value.
  return std::nullopt;
}

// The values written by the ops `wanted` (packed ids), looked up in the changes before
// change `before`: one pass over the headers, ops decoded only where an id falls.
std::unordered_map<uint64_t, Value> values_written(const Document::Impl& d,
                                                   std::vector<uint64_t> wanted, uint32_t before) {
  std::unordered_map<uint64_t, Value> out;
  std::sort(wanted.begin(), wanted.end());
  // Duplicates must go because left counts distinct ids; the sort also serves the binary search
  // below.
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  if (wanted.empty()) return out;
  size_t left = wanted.size();
  ChangeLog::Cursor cursor(d.log_);
  std::vector<OpRec> ops;
  std::vector<uint64_t> preds;
  for (uint32_t ci = 0; ci < before && left > 0; ++ci) {
    const ChangeHead& h = cursor.at(ci);
    bool holds = false;
    for (uint64_t id : wanted) {
      // Counters are half-open: a change with start_op 5 and end_op 8 holds ids 5, 6 and 7 of its
      // actor. Testing the header first avoids decoding changes that hold no wanted id.
      holds = holds || (actor_of(id) == h.actor && counter_of(id) >= h.start_op &&
                        counter_of(id) < h.end_op);
    }
    if (!holds) continue;
    ops.clear();
    preds.clear();
    d.log_.ops(h, ops, preds);
    for (const OpRec& op : ops) {
      if (!std::binary_search(wanted.begin(), wanted.end(), op.id)) continue;
      if (auto v = written_value(d, op)) out.emplace(op.id, std::move(*v));
      // Counted even when the op wrote no value, since the id has been found and the scan may stop
      // at zero.
      --left;
    }
  }
  return out;
}

std::vector<OpId> ids_of(const Document::Impl& d, const Register* r) {
  std::vector<OpId> out;
  if (r) {
    for (const RegEntry& e : *r) out.push_back(d.public_id(e.id));
  }
  return out;
}

}  // namespace

std::optional<std::vector<ChangeOp>> Document::change_ops(const ChangeHash& hash) const {
  const Impl& d = *impl_;
  auto ci = d.change_index(hash);
  if (!ci) return std::nullopt;
  // Works from the log, not from current state, so the answer stays the same after later changes
  // overwrite these values. An unknown hash has already returned nullopt, which differs from a
  // change with an empty op list.
  ChangeHead h = d.log_.head(*ci);
  std::vector<OpRec> ops;
  std::vector<uint64_t> preds;
  d.log_.ops(h, ops, preds);
  // Looks up the preds of the whole change in one scan instead of scanning the log once per op.
  const auto overwritten = values_written(d, preds, *ci);
  // Packed id 0 means "no id" here and becomes a default OpId; for op.obj below, the same 0 means
  // the root object.
  auto pub = [&](uint64_t id) { return id == 0 ? OpId{} : d.public_id(id); };
  std::vector<ChangeOp> out;
  out.reserve(ops.size());
  for (const OpRec& op : ops) {
    ChangeOp c;
    c.id = d.public_id(op.id);
    c.kind = op.kind;
    c.make_type = op.make_type;
    c.obj = op.obj == 0 ? ObjId::root() : ObjId(d.public_id(op.obj));
    if (op_has_key(op.kind)) c.key = d.keys_[op.key];
    c.elem = pub(op.elem);
    c.elem2 = pub(op.elem2);
    c.start_side = op.start_side;
    c.end_side = op.end_side;
    if (op_has_value(op.kind)) c.value = d.scalar(op.value).value();
    if (op.kind == OpKind::kTextInsert) {
      // For a text insert, value is a byte offset into the shared text and len a byte length,
      // while chars counts characters: "añb" has len 4 and chars 3.
      c.text.assign(d.text_, op.value, op.len);
      c.chars = op.chars;
    }
    // An op's preds are the slice of pred_n entries from pred_off in the change's shared array.
    // pred and overwritten grow together, so index p matches in both; a pred with no value found
    // keeps its place as nullopt.
    for (uint32_t p = 0; p < op.pred_n; ++p) {
      const uint64_t pred = preds[op.pred_off + p];
      c.pred.push_back(d.public_id(pred));
      auto it = overwritten.find(pred);
      c.overwritten.push_back(it == overwritten.end() ? std::nullopt
                                                      : std::optional<Value>(it->second));
    }
    out.push_back(std::move(c));
  }
  return out;
}

std::vector<OpId> Document::value_ops(const ObjId& obj, std::string_view key) const {
  auto ix = impl_->obj_index(obj);
  if (!ix) return {};
  return ids_of(*impl_, impl_->map_register(*ix, key));
}

std::vector<OpId> Document::value_ops(const ObjId& obj, const ElemId& elem) const {
  auto ix = impl_->obj_index(obj);
  auto id = impl_->packed_id(elem);
  // The type test must come before the register lookup: a list run's value is an index into regs,
  // but a text run's value is a byte offset.
  if (!ix || !id || impl_->objs_[*ix].type != ObjType::kList) return {};
  const ObjState& o = impl_->objs_[*ix];
  auto pos = o.seq->locate(*id);
  if (!pos) return {};
  // A deleted element can still be located, and its empty register then gives an empty result.
  return ids_of(*impl_, &o.seq.regs()[o.seq->run_at(*pos).value]);
}

std::vector<SeqElement> Document::sequence(const ObjId& obj) const {
  auto ix = impl_->obj_index(obj);
  if (!ix || impl_->objs_[*ix].type == ObjType::kMap) return {};
  const ObjState& o = impl_->objs_[*ix];
  const bool text = o.type == ObjType::kText;
  std::string_view arena = impl_->text_;
  std::vector<SeqElement> out;
  // size() counts tombstones too, unlike visible().
  out.reserve(o.seq->size());
  o.seq->for_each_run([&](const SeqRun& r) {
    size_t at = r.value;
    // A run packs consecutive ids, so element k has the run's id plus k strides. For text,
    // decode_next moves at forward by one character, which keeps the bytes in step with k; for
    // lists the text stays empty.
    for (uint32_t k = 0; k < r.len; ++k) {
      SeqElement e{impl_->public_id(r.id + k * kIdStride), r.visible != 0, {}};
      if (text) vorn::utf8::append(e.text, vorn::utf8::decode_next(arena, at));
      out.push_back(std::move(e));
    }
  });
  return out;
}

std::vector<MarkOp> Document::mark_ops(const ObjId& obj) const {
  auto ix = impl_->obj_index(obj);
  if (!ix || impl_->objs_[*ix].type != ObjType::kText) return {};
  const ObjState& o = impl_->objs_[*ix];
  // Gaps count tombstones, so these positions match indexes in sequence(), not the visible
  // positions that marks() returns.
  auto gap = [&](AnchorSide side, uint64_t elem) { return anchor_gap(o.seq, side, elem); };
  std::vector<MarkOp> out;
  for (const MarkRec& m : o.seq.marks()) {
    out.push_back(MarkOp{impl_->public_id(m.id), std::string(impl_->keys_[m.name]),
                         impl_->scalar(m.value).value(), gap(m.start_side, m.elem),
                         gap(m.end_side, m.elem2)});
  }
  return out;
}

}  // namespace crdt
