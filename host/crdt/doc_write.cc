// Local writes: each validates its arguments against the current state, then stages one or
// more ops in the open transaction (applied at once).
#include <algorithm>
#include <utility>

#include "host/common/utf8.h"
#include "host/crdt/codec.h"
#include "host/crdt/doc_state.h"

namespace crdt {

// Stages one op and applies it at once. The caller fills in everything but the id and the
// predecessor range, which are set here; `preds` are the ids of the values this op replaces, empty
// when it replaces none.
void Document::Impl::push_local(const OpRec& op, const std::vector<uint64_t>& preds) {
  OpRec& staged = staged_.emplace_back(op);
  // The offset is taken before the append, so it points at the first of this op's own predecessors
  // in the shared array.
  staged.pred_off = static_cast<uint32_t>(preds_.size());
  staged.pred_n = static_cast<uint32_t>(preds.size());
  preds_.insert(preds_.end(), preds.begin(), preds.end());
  ++revision_;
  uint64_t counter = next_counter();
  staged.id = pack_id(counter, actor_index_);
  // The pointer is formed only after the insert above, which may have moved the array.
  apply_op(staged, preds_.data() + staged.pred_off);
  // An op may use several counters. With counter 12 and width 3 it takes 12 to 14, so max_op_
  // becomes 14 and the next op cannot reuse one of them.
  max_op_ = counter + op_width(staged) - 1;
}

// Turns the staged ops into one change at the end of the log. The header is built and hashed while
// staged_ and heads_ still describe the open transaction; only then are they cleared or replaced.
std::optional<ChangeHash> Document::Impl::commit(int64_t time, std::optional<std::string> message) {
  if (!has_pending()) return std::nullopt;
  // The hashes of the heads go into this change (and hashing them must not happen in
  // the middle of its encoding).
  bool heads_hashed = !keep_hashes_ && !hashes_.indexed();
  // A head's hash is at hand if it lies in the stored prefix or is the tip, whose hash is kept in
  // tip_hash_. One head outside both forces the full computation.
  for (uint32_t d : heads_) heads_hashed = heads_hashed && (d < hashes_.size() || d == tip_);
  if (!heads_hashed) ensure_hashed();
  // Reused, so that a commit allocates nothing for its header.
  thread_local ChangeHead h;
  // The header keeps its contents between commits on this thread, so a field left unset here would
  // carry over from the previous change, perhaps of another document.
  h.ops_at = 0;
  h.actor = actor_index_;
  h.seq = actor_seq_[actor_index_] + 1;
  uint64_t width = 0;
  // Both offsets start at the current ends and are lowered to the smallest one a staged op uses. A
  // change without text or without values thus points at the end, with nothing of its own there.
  h.value_off = values_.size();
  h.text_off = text_.size();
  for (const OpRec& op : staged_) {
    width += op_width(op);
    if (op.kind == OpKind::kTextInsert) {
      h.text_off = std::min<uint64_t>(h.text_off, op.value);
    } else if (op_has_value(op.kind)) {
      h.value_off = std::min<uint64_t>(h.value_off, op.value);
    }
  }
  h.end_op = max_op_ + 1;
  // end_op is exclusive. With max_op_ at 14 and staged widths 1 and 3, end_op is 15 and start_op
  // is 11. This relies on the staged ops holding consecutive counters.
  h.start_op = h.end_op - width;
  h.time = time;
  h.has_message = message.has_value();
  h.message.clear();
  if (message) h.message = std::move(*message);
  h.deps = heads_;
  uint64_t causal = 0;
  for (uint32_t d : heads_) causal = std::max(causal, log_.causal_max(d));
  // The highest counter in this change or in the history below its dependencies, so later changes
  // can take it from here without walking back further.
  h.causal_max = std::max(causal, h.end_op - 1);
  h.nops = static_cast<uint32_t>(staged_.size());
  uint32_t ci = static_cast<uint32_t>(log_.size());
  // Hashed from the staged ops: reading them back from the log would decode them again.
  ChangeHash hash = hash_staged(h);
  log_.append(h, staged_.data(), staged_.size(), preds_.data());
  staged_.clear();
  preds_.clear();
  // The change depends on all the heads there were, so it follows everything applied so far. That
  // is also why it becomes the sole head below.
  sees_all_.push_back(true);
  heads_.assign(1, ci);
  actor_seq_[actor_index_] = h.seq;
  actor_last_[actor_index_] = h.end_op - 1;
  if (keep_hashes_ || hashes_.indexed()) {
    // Hashes are stored by change index, so one may be appended only while the stored hashes
    // already cover the earlier changes; otherwise just the tip is remembered.
    hashes_.push_back(hash, h.deps);
  } else {
    tip_ = ci;
    tip_hash_ = hash;
  }
  return hash;
}

// Drops the staged ops and rebuilds the state without them. With nothing staged it returns before
// the costly rebuild.
size_t Document::Impl::rollback() {
  size_t n = staged_.size();
  if (n == 0) return 0;
  Checkpoint cp = checkpoint();
  // Staged ops put their text and values after the committed data, so the lowest offset among them
  // is where to cut. With 100 committed bytes of text and staged inserts at 100 and 105, the cut
  // is at 100.
  for (const OpRec& op : staged_) {
    if (op.kind == OpKind::kTextInsert) {
      cp.text = std::min<size_t>(cp.text, op.value);
    } else if (op_has_value(op.kind)) {
      cp.values = std::min<size_t>(cp.values, op.value);
    }
  }
  staged_.clear();
  preds_.clear();
  truncate(cp);
  rebuild();
  return n;
}

namespace {

Error no_object(const ObjId& obj) { return Error("no object " + obj.to_string()); }

Error wrong_type(const ObjId& obj, const char* want) {
  return Error("object " + obj.to_string() + " is not a " + want);
}

// Strings must be UTF-8, while byte values may hold anything. The size limit covers both and
// counts bytes, not characters.
Status check_scalar(const ScalarValue& v) {
  if (v.is_str() && !vorn::utf8::is_valid(v.as_str())) return Error("text value is not UTF-8");
  if ((v.is_str() || v.is_bytes()) && v.as_str().size() > kMaxStringBytes) {
    return Error("value too large");
  }
  return {};
}

}  // namespace

// Resolves `obj` and checks its type; the object index, or an error.
static Result<uint32_t> resolve(const Document::Impl& d, const ObjId& obj,
                                std::initializer_list<ObjType> types, const char* want) {
  auto ix = d.obj_index(obj);
  if (!ix) return no_object(obj);
  ObjType t = d.objs_[*ix].type;
  if (std::find(types.begin(), types.end(), t) == types.end()) return wrong_type(obj, want);
  return *ix;
}

// Collects the ids of all concurrent values in a register, to be used as predecessors. If a key
// holds two conflicting values, a put names both and so replaces both. A null register gives an
// empty list.
static std::vector<uint64_t> ids_of(const Register* r) {
  std::vector<uint64_t> out;
  if (r) {
    for (const auto& e : *r) out.push_back(e.id);
  }
  return out;
}

static Status check_key(std::string_view key) {
  if (key.size() > kMaxKeyBytes) return Error("key too long");
  if (!vorn::utf8::is_valid(key)) return Error("key is not UTF-8");
  return {};
}

// Fields not set by the caller stay zero, which put_mark and the inserts rely on: a zero element
// id means that there is no reference element.
static OpRec make_op(OpKind kind, uint64_t obj) {
  OpRec op{};
  op.kind = kind;
  op.obj = obj;
  return op;
}

// All checks come before intern_key and add_value, so a rejected call leaves neither a key nor a
// value behind. The predecessors are read before push_local, which changes the register.
Status Document::put(const ObjId& obj, std::string_view key, ScalarValue value) {
  CRDT_ASSIGN_OR_RETURN(auto ix, resolve(*impl_, obj, {ObjType::kMap}, "map"));
  CRDT_TRY(check_key(key));
  CRDT_TRY(check_scalar(value));
  Impl& d = *impl_;
  auto preds = ids_of(d.map_register(ix, key));
  OpRec op = make_op(OpKind::kMapPut, d.objs_[ix].id);
  op.key = d.intern_key(key);
  op.value = d.add_value(ScalarView::of(value));
  d.push_local(op, preds);
  return {};
}

Result<ObjId> Document::put_object(const ObjId& obj, std::string_view key, ObjType type) {
  CRDT_ASSIGN_OR_RETURN(auto ix, resolve(*impl_, obj, {ObjType::kMap}, "map"));
  CRDT_TRY(check_key(key));
  Impl& d = *impl_;
  auto preds = ids_of(d.map_register(ix, key));
  OpRec op = make_op(OpKind::kMapMake, d.objs_[ix].id);
  op.key = d.intern_key(key);
  op.make_type = type;
  // Foretells the id that push_local will give the op, which is also the id of the new object. No
  // other op may be staged between this line and the push, or the returned id would be wrong.
  uint64_t id = pack_id(d.next_counter(), d.actor_index_);
  d.push_local(op, preds);
  return ObjId(d.public_id(id));
}

Status Document::put(const ObjId& obj, size_t index, ScalarValue value) {
  CRDT_ASSIGN_OR_RETURN(auto ix, resolve(*impl_, obj, {ObjType::kList}, "list"));
  CRDT_TRY(check_scalar(value));
  Impl& d = *impl_;
  if (index >= length(obj)) return Error("index out of range");
  const ObjState& o = d.objs_[ix];
  // at_visible skips tombstones to find the position, and id_at turns that into the stable element
  // id. The op stores the id because an index would mean another element on a replica with other
  // edits.
  uint64_t elem = o.seq->id_at(o.seq->at_visible(index));
  auto preds = ids_of(d.list_register(ix, index));
  OpRec op = make_op(OpKind::kListPut, o.id);
  op.elem = elem;
  op.value = d.add_value(ScalarView::of(value));
  d.push_local(op, preds);
  return {};
}

Result<ObjId> Document::put_object(const ObjId& obj, size_t index, ObjType type) {
  CRDT_ASSIGN_OR_RETURN(auto ix, resolve(*impl_, obj, {ObjType::kList}, "list"));
  Impl& d = *impl_;
  if (index >= length(obj)) return Error("index out of range");
  const ObjState& o = d.objs_[ix];
  uint64_t elem = o.seq->id_at(o.seq->at_visible(index));
  auto preds = ids_of(d.list_register(ix, index));
  OpRec op = make_op(OpKind::kListMake, o.id);
  op.elem = elem;
  op.make_type = type;
  uint64_t id = pack_id(d.next_counter(), d.actor_index_);
  d.push_local(op, preds);
  return ObjId(d.public_id(id));
}

// Whether `n` more elements fit list `o` (tombstones count).
static Status check_room(const ObjState& o, size_t n) {
  // Subtracting keeps a huge `n` from wrapping round, as it could in a sum. It relies on the size
  // never exceeding the maximum.
  if (n > SeqTree::kMaxElements - o.seq->size()) return Error("list too long");
  return {};
}

// The element an insert at `index` goes after (0: the start).
static uint64_t ref_before(const ObjState& o, size_t index) {
  // With visible elements a, b and c, index 1 gives the id of a and index 3, an append, gives the
  // id of c. Callers must have checked that index is at most the visible length.
  return index == 0 ? 0 : o.seq->id_at(o.seq->at_visible(index - 1));
}

Status Document::insert(const ObjId& obj, size_t index, ScalarValue value) {
  CRDT_ASSIGN_OR_RETURN(auto ix, resolve(*impl_, obj, {ObjType::kList}, "list"));
  CRDT_TRY(check_scalar(value));
  Impl& d = *impl_;
  const ObjState& o = d.objs_[ix];
  if (index > o.seq->visible()) return Error("index out of range");
  CRDT_TRY(check_room(o, 1));
  OpRec op = make_op(OpKind::kListInsert, o.id);
  op.elem = ref_before(o, index);
  op.value = d.add_value(ScalarView::of(value));
  // A new element has no earlier value to replace, so there are no predecessors.
  d.push_local(op, {});
  return {};
}

Result<ObjId> Document::insert_object(const ObjId& obj, size_t index, ObjType type) {
  CRDT_ASSIGN_OR_RETURN(auto ix, resolve(*impl_, obj, {ObjType::kList}, "list"));
  Impl& d = *impl_;
  const ObjState& o = d.objs_[ix];
  if (index > o.seq->visible()) return Error("index out of range");
  CRDT_TRY(check_room(o, 1));
  OpRec op = make_op(OpKind::kListInsertMake, o.id);
  op.elem = ref_before(o, index);
  op.make_type = type;
  uint64_t id = pack_id(d.next_counter(), d.actor_index_);
  d.push_local(op, {});
  return ObjId(d.public_id(id));
}

Status Document::delete_key(const ObjId& obj, std::string_view key) {
  CRDT_ASSIGN_OR_RETURN(auto ix, resolve(*impl_, obj, {ObjType::kMap}, "map"));
  Impl& d = *impl_;
  const Register* r = d.map_register(ix, key);
  // Nothing is staged for an absent key, so neither revision() nor the pending count moves. The
  // key needs no check, as it is used further only if a register was found under it.
  if (!r) return {};
  auto preds = ids_of(r);
  OpRec op = make_op(OpKind::kMapDelete, d.objs_[ix].id);
  op.key = d.intern_key(key);
  d.push_local(op, preds);
  return {};
}

Status Document::delete_index(const ObjId& obj, size_t index) {
  CRDT_ASSIGN_OR_RETURN(auto ix,
                        resolve(*impl_, obj, {ObjType::kList, ObjType::kText}, "list or text"));
  Impl& d = *impl_;
  const ObjState& o = d.objs_[ix];
  if (index >= o.seq->visible()) return Error("index out of range");
  uint64_t elem = o.seq->id_at(o.seq->at_visible(index));
  // A list element is a register, so its delete names the values it removes. A text character has
  // none, and its delete carries just the element id.
  if (o.type == ObjType::kText) {
    OpRec op = make_op(OpKind::kTextDelete, o.id);
    op.elem = elem;
    d.push_local(op, {});
  } else {
    auto preds = ids_of(d.list_register(ix, index));
    OpRec op = make_op(OpKind::kListDelete, o.id);
    op.elem = elem;
    d.push_local(op, preds);
  }
  return {};
}

Status Document::splice_list(const ObjId& obj, size_t pos, size_t del,
                             const std::vector<ScalarValue>& values) {
  CRDT_ASSIGN_OR_RETURN(auto ix, resolve(*impl_, obj, {ObjType::kList}, "list"));
  size_t len = std::as_const(impl_->objs_[ix]).seq->visible();
  if (pos > len) return Error("index out of range");
  for (const auto& v : values) CRDT_TRY(check_scalar(v));
  // The deletions earn no room, since the removed elements stay as tombstones. Like the checks
  // above, this runs before the first delete, so a rejected splice does not stop halfway.
  CRDT_TRY(check_room(impl_->objs_[ix], values.size()));
  // With 5 elements, pos 3 and del 10, only 2 are deleted. Each delete uses the same `pos`,
  // because the following elements move down into it.
  del = std::min(del, len - pos);
  for (size_t i = 0; i < del; ++i) CRDT_TRY(delete_index(obj, pos));
  for (size_t i = 0; i < values.size(); ++i) CRDT_TRY(insert(obj, pos + i, values[i]));
  return {};
}

Status Document::splice_text(const ObjId& obj, size_t pos, size_t del, std::string_view text) {
  CRDT_ASSIGN_OR_RETURN(auto ix, resolve(*impl_, obj, {ObjType::kText}, "text"));
  Impl& d = *impl_;
  size_t len = std::as_const(d.objs_[ix]).seq->visible();
  if (pos > len) return Error("position out of range");
  if (!vorn::utf8::is_valid(text)) return Error("text is not UTF-8");
  if (text.size() > kMaxStringBytes || d.text_.size() + text.size() > kMaxTextArena) {
    return Error("text too large");
  }
  del = std::min(del, len - pos);
  uint64_t obj_id = d.objs_[ix].id;
  // One op per character, with the object looked up afresh each time because push_local has
  // changed the state.
  for (size_t i = 0; i < del; ++i) {
    const ObjState& o = d.objs_[ix];
    OpRec op = make_op(OpKind::kTextDelete, obj_id);
    op.elem = o.seq->id_at(o.seq->at_visible(pos));
    d.push_local(op, {});
  }
  if (text.empty()) return {};
  OpRec op = make_op(OpKind::kTextInsert, obj_id);
  // The deletions touched nothing before `pos`, so the character at pos - 1 is still the right
  // reference.
  op.elem = ref_before(d.objs_[ix], pos);
  // The whole text is one op that refers to its bytes in the arena. `len` counts bytes and `chars`
  // scalar values: "é1" has 3 and 2. The bytes must be appended before the push, which applies the
  // op at once.
  op.value = static_cast<uint32_t>(d.text_.size());
  op.len = static_cast<uint32_t>(text.size());
  op.chars = static_cast<uint32_t>(vorn::utf8::char_count(text));
  d.text_.append(text);
  d.push_local(op, {});
  return {};
}

// Shared by mark and unmark, which differ only in that unmark passes a null value. Each edge is
// tied to a neighbouring character, and the side chosen decides whether text typed at that edge
// joins the mark.
static Status put_mark(Document::Impl& d, const ObjId& obj, size_t start, size_t end,
                       std::string_view name, ScalarValue value, Expand expand) {
  CRDT_ASSIGN_OR_RETURN(auto ix, resolve(d, obj, {ObjType::kText}, "text"));
  const ObjState& o = d.objs_[ix];
  size_t len = o.seq->visible();
  if (!(start < end && end <= len)) return Error("mark range out of bounds or empty");
  // Checked here because check_key accepts an empty string, which is a valid map key.
  if (name.empty()) return Error("mark name is empty");
  CRDT_TRY(check_key(name));
  CRDT_TRY(check_scalar(value));
  auto id_at = [&](size_t i) { return o.seq->id_at(o.seq->at_visible(i)); };
  OpRec op = make_op(OpKind::kMark, o.id);
  bool grow_before = expand == Expand::kBefore || expand == Expand::kBoth;
  bool grow_after = expand == Expand::kAfter || expand == Expand::kBoth;
  // To grow, the start is tied to the character before the range, so text inserted between the two
  // falls inside. At position 0 there is no such character, and kStart is used with `elem` left at
  // zero.
  if (grow_before) {
    op.start_side = start == 0 ? AnchorSide::kStart : AnchorSide::kAfter;
    if (start > 0) op.elem = id_at(start - 1);
  } else {
    op.start_side = AnchorSide::kBefore;
    op.elem = id_at(start);
  }
  // For [2, 5) in a text of 8, a growing end sits before character 5 and takes in text inserted at
  // 5; a fixed end sits after character 4 and leaves it out. If the range reaches the end of the
  // text, kEnd stands in for the missing character.
  if (grow_after) {
    op.end_side = end == len ? AnchorSide::kEnd : AnchorSide::kBefore;
    if (end < len) op.elem2 = id_at(end);
  } else {
    op.end_side = AnchorSide::kAfter;
    op.elem2 = id_at(end - 1);
  }
  op.key = d.intern_key(name);
  op.value = d.add_value(ScalarView::of(value));
  d.push_local(op, {});
  return {};
}

Status Document::mark(const ObjId& obj, size_t start, size_t end, std::string_view name,
                      ScalarValue value, Expand expand) {
  if (value.is_null()) return Error("a mark needs a non-null value");
  return put_mark(*impl_, obj, start, end, name, std::move(value), expand);
}

Status Document::unmark(const ObjId& obj, size_t start, size_t end, std::string_view name,
                        Expand expand) {
  return put_mark(*impl_, obj, start, end, name, ScalarValue(), expand);
}

bool Document::has_pending() const { return impl_->has_pending(); }
// Counts ops, not characters: splice_text stages one op for a whole insertion but one for each
// deleted character.
size_t Document::pending_ops() const { return impl_->staged_.size(); }

std::optional<ChangeHash> Document::commit(int64_t time, std::optional<std::string> message) {
  return impl_->commit(time, std::move(message));
}

size_t Document::rollback() { return impl_->rollback(); }

}  // namespace crdt
