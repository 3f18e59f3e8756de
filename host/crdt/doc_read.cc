// Reads at the current state, mark resolution, and the debug dump.
#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "host/common/utf8.h"
#include "host/crdt/codec.h"
#include "host/crdt/doc_state.h"

namespace crdt {

size_t anchor_gap(const SeqBox& seq, AnchorSide side, uint64_t elem) {
  // Turns an anchor into a gap in the full order, tombstones included: gap g lies just before
  // element g, and size() is the gap after the last. For the third element, kBefore gives 2 and
  // kAfter gives 3. With those two sides elem must be in the sequence, since the result of locate
  // is dereferenced; the other two sides ignore elem.
  switch (side) {
    case AnchorSide::kStart:
      return 0;
    case AnchorSide::kEnd:
      return seq->size();
    case AnchorSide::kBefore:
      return seq->total_index(*seq->locate(elem));
    case AnchorSide::kAfter:
      return seq->total_index(*seq->locate(elem)) + 1;
  }
  return 0;
}

std::optional<ObjType> Document::object_type(const ObjId& obj) const {
  auto ix = impl_->obj_index(obj);
  if (!ix) return std::nullopt;
  return ObjType{impl_->objs_[*ix].type};
}

std::optional<Value> Document::get(const ObjId& obj, std::string_view key) const {
  auto ix = impl_->obj_index(obj);
  if (!ix) return std::nullopt;
  const Register* r = impl_->map_register(*ix, key);
  if (!r) return std::nullopt;
  // The front entry is the winner among concurrent writes; get_all returns the rest as well.
  return impl_->value_of(r->front());
}

std::optional<Value> Document::get(const ObjId& obj, size_t index) const {
  auto ix = impl_->obj_index(obj);
  if (!ix) return std::nullopt;
  const ObjState& o = impl_->objs_[*ix];
  // Text has no register per character, so the value is built from the stored bytes. The index
  // counts visible characters: index 1 of "héllo" yields the whole "é", not its first byte.
  if (o.type == ObjType::kText) {
    if (index >= o.seq->visible()) return std::nullopt;
    std::string_view arena = impl_->text_;
    size_t at = o.seq->byte_at(o.seq->at_visible(index), arena);
    std::string s;
    vorn::utf8::append(s, vorn::utf8::decode_next(arena, at));
    return Value(ScalarValue::str(std::move(s)));
  }
  const Register* r = impl_->list_register(*ix, index);
  if (!r) return std::nullopt;
  return impl_->value_of(r->front());
}

static std::vector<Value> all_of(const Document::Impl& d, const Register* r) {
  std::vector<Value> out;
  if (r) {
    // Keeps register order, so the value get() would return comes first.
    for (const auto& e : *r) out.push_back(d.value_of(e));
  }
  return out;
}

std::vector<Value> Document::get_all(const ObjId& obj, std::string_view key) const {
  auto ix = impl_->obj_index(obj);
  if (!ix) return {};
  return all_of(*impl_, impl_->map_register(*ix, key));
}

std::vector<Value> Document::get_all(const ObjId& obj, size_t index) const {
  auto ix = impl_->obj_index(obj);
  if (!ix) return {};
  if (impl_->objs_[*ix].type == ObjType::kText) {
    // A character cannot hold conflicting values, so text yields one value or none.
    auto v = get(obj, index);
    return v ? std::vector<Value>{*v} : std::vector<Value>{};
  }
  return all_of(*impl_, impl_->list_register(*ix, index));
}

std::vector<std::string> Document::keys(const ObjId& obj) const {
  auto ix = impl_->obj_index(obj);
  if (!ix || impl_->objs_[*ix].type != ObjType::kMap) return {};
  std::vector<std::string> out;
  for (const Register& r : impl_->objs_[*ix].map) {
    // A deleted key leaves an empty register behind, which must not show up as a key.
    if (!r.empty()) out.emplace_back(impl_->keys_[r.key()]);
  }
  std::sort(out.begin(), out.end());
  return out;
}

size_t Document::length(const ObjId& obj) const {
  auto ix = impl_->obj_index(obj);
  if (!ix) return 0;
  const ObjState& o = impl_->objs_[*ix];
  // Counts visible elements, so text length is in characters, not bytes.
  if (o.type != ObjType::kMap) return o.seq->visible();
  // Counted when asked: only a map's few readers of its size pay for it.
  return static_cast<size_t>(
      std::count_if(o.map.begin(), o.map.end(), [](const Register& r) { return !r.empty(); }));
}

std::string Document::text(const ObjId& obj) const {
  auto ix = impl_->obj_index(obj);
  if (!ix || impl_->objs_[*ix].type != ObjType::kText) return {};
  return impl_->text_of(*ix);
}

std::vector<Value> Document::list_values(const ObjId& obj) const {
  auto ix = impl_->obj_index(obj);
  if (!ix || impl_->objs_[*ix].type != ObjType::kList) return {};
  std::vector<Value> out;
  const ObjState& o = impl_->objs_[*ix];
  o.seq->for_each_run([&](const SeqRun& e) {
    // A list run is read as one element whose value indexes its register. A visible one must have
    // at least one entry, because front() is taken unchecked.
    if (e.visible) out.push_back(impl_->value_of(o.seq.regs()[e.value].front()));
  });
  return out;
}

std::vector<std::optional<std::string_view>> Document::list_string_views(const ObjId& obj) const {
  auto ix = impl_->obj_index(obj);
  if (!ix || impl_->objs_[*ix].type != ObjType::kList) return {};
  std::vector<std::optional<std::string_view>> out;
  const ObjState& o = impl_->objs_[*ix];
  out.reserve(o.seq->visible());
  o.seq->for_each_run([&](const SeqRun& e) {
    if (!e.visible) return;
    const RegEntry& winner = o.seq.regs()[e.value].front();
    // Stays empty when the winner is an object or a non-string scalar, but is still pushed, so
    // result i matches list index i. A string_view owns no bytes: a caller that needs the text
    // beyond the document's life must copy it.
    std::optional<std::string_view> s;
    if (winner.obj == kNoObj) {
      const ScalarView v = impl_->scalar(winner.value);
      if (v.is_str()) s = v.str;
    }
    out.push_back(s);
  });
  return out;
}

void Document::for_each_element_id(
    const ObjId& obj, const std::function<void(uint64_t, const ActorId&)>& visit) const {
  auto ix = impl_->obj_index(obj);
  if (!ix || impl_->objs_[*ix].type == ObjType::kMap) return;
  std::as_const(impl_->objs_[*ix]).seq->for_each_run([&](const SeqRun& e) {
    if (!e.visible) return;
    const ActorId& actor = impl_->actors_[actor_of(e.id)];
    // One actor lookup serves the whole run, since its ids differ only in the counter: a run
    // starting at counter 7 with len 3 visits 7, 8 and 9.
    for (uint32_t k = 0; k < e.len; ++k) visit(counter_of(e.id) + k, actor);
  });
}

std::vector<ElemId> Document::element_ids(const ObjId& obj) const {
  auto ix = impl_->obj_index(obj);
  if (!ix || impl_->objs_[*ix].type == ObjType::kMap) return {};
  std::vector<ElemId> out;
  std::as_const(impl_->objs_[*ix]).seq->for_each_run([&](const SeqRun& e) {
    if (!e.visible) return;
    for (uint32_t k = 0; k < e.len; ++k) out.push_back(impl_->public_id(e.id + k * kIdStride));
  });
  return out;
}

std::optional<ElemId> Document::element_id_at(const ObjId& obj, size_t index) const {
  auto ix = impl_->obj_index(obj);
  if (!ix || impl_->objs_[*ix].type == ObjType::kMap) return std::nullopt;
  const ObjState& o = impl_->objs_[*ix];
  // Checked first because at_visible needs an index within the visible elements.
  if (index >= o.seq->visible()) return std::nullopt;
  return impl_->public_id(o.seq->id_at(o.seq->at_visible(index)));
}

std::optional<size_t> Document::index_of(const ObjId& obj, const ElemId& elem) const {
  auto ix = impl_->obj_index(obj);
  auto id = impl_->packed_id(elem);
  if (!ix || !id || impl_->objs_[*ix].type == ObjType::kMap) return std::nullopt;
  const ObjState& o = impl_->objs_[*ix];
  auto pos = o.seq->locate(*id);
  // A tombstone can be located but has no visible index, so a deleted element gives nullopt just
  // like an unknown one.
  if (!pos || !o.seq->visible_at(*pos)) return std::nullopt;
  return o.seq->visible_index(*pos);
}

// Each mark op covers the elements between its two anchors in the full element order
// (tombstones included), so it keeps its place through concurrent edits. Per name, the
// covering op with the greatest id decides a character's value; null means unmarked.
std::vector<Mark> Document::Impl::marks(uint32_t obj) const {
  const ObjState& o = objs_[obj];
  const std::vector<MarkRec>& ops = o.seq.marks();
  struct Edge {
    size_t pos;
    bool open;
    uint32_t op;
  };
  std::vector<Edge> edges;
  auto gap = [&](AnchorSide side, uint64_t elem) { return anchor_gap(o.seq, side, elem); };
  for (uint32_t m = 0; m < ops.size(); ++m) {
    const MarkRec& op = ops[m];
    // Turns gaps in the full order into visible positions. With "é" and the first "l" of "héllo"
    // deleted, a mark over gaps 1 to 4 becomes 1 to 2.
    size_t s = o.seq->visible_before(gap(op.start_side, op.elem));
    size_t e = o.seq->visible_before(gap(op.end_side, op.elem2));
    // Nothing visible is covered, so the op cannot affect the result. Dropping it also ensures
    // that an op's opening edge is handled at an earlier position than its closing edge.
    if (s >= e) continue;
    edges.push_back({s, true, m});
    edges.push_back({e, false, m});
  }
  // Order among equal positions does not matter: the sweep applies the edges at one position
  // together before it picks any value.
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.pos < b.pos; });
  // Active ops per name, ordered by id so the greatest is last.
  auto op_less = [&](uint32_t a, uint32_t b) { return after(ops[b].id, ops[a].id); };
  std::map<uint32_t, std::set<uint32_t, decltype(op_less)>> active;
  std::map<uint32_t, Mark> open;  // name -> the run being built
  std::vector<Mark> out;
  auto flush = [&](uint32_t name) {
    auto it = open.find(name);
    if (it != open.end()) {
      if (it->second.end > it->second.start) out.push_back(it->second);
      open.erase(it);
    }
  };
  size_t i = 0;
  while (i < edges.size()) {
    size_t pos = edges[i].pos;
    std::set<uint32_t> touched;
    for (; i < edges.size() && edges[i].pos == pos; ++i) {
      uint32_t name = ops[edges[i].op].name;
      auto [it, _] = active.try_emplace(name, op_less);
      if (edges[i].open) {
        it->second.insert(edges[i].op);
      } else {
        it->second.erase(edges[i].op);
      }
      touched.insert(name);
    }
    // Only names with an edge here can change value; runs of other names simply stay open.
    for (uint32_t name : touched) {
      auto& set = active.at(name);
      std::optional<ScalarView> v;
      if (!set.empty()) v = scalar(ops[*set.rbegin()].value);
      // A winning null hides older ops but leaves them active. With bold true over 0 to 10 and a
      // later null over 3 to 5, the runs are 0 to 3 and 5 to 10.
      if (v && v->is_null()) v.reset();
      auto it = open.find(name);
      if (it != open.end()) {
        // The same value goes on, so the run stays open: equal marks over 0 to 3 and 3 to 6 come
        // out as one run, 0 to 6.
        if (v && *v == ScalarView::of(it->second.value)) continue;
        it->second.end = pos;
        flush(name);
      }
      // The end is provisional and is set when the run closes.
      if (v) open.emplace(name, Mark{pos, pos, std::string(keys_[name]), v->value()});
    }
  }
  for (auto& [name, m] : open) {
    if (m.end > m.start) out.push_back(m);
  }
  // Runs are collected as they close, so they need sorting by start; the name settles ties between
  // marks that start together.
  std::sort(out.begin(), out.end(), [](const Mark& a, const Mark& b) {
    return std::tie(a.start, a.name, a.end) < std::tie(b.start, b.name, b.end);
  });
  return out;
}

std::vector<Mark> Document::marks(const ObjId& obj) const {
  auto ix = impl_->obj_index(obj);
  if (!ix || impl_->objs_[*ix].type != ObjType::kText) return {};
  return impl_->marks(*ix);
}

std::vector<Mark> Document::marks_in(const ObjId& obj, size_t start, size_t end) const {
  std::vector<Mark> out;
  for (Mark m : marks(obj)) {
    // Ranges are half-open, so a mark that only touches the window is left out. For the window 5
    // to 20, a mark over 2 to 8 is clipped to 5 to 8; positions stay relative to the document, not
    // to start.
    if (m.end <= start || m.start >= end) continue;
    m.start = std::max(m.start, start);
    m.end = std::min(m.end, end);
    out.push_back(std::move(m));
  }
  return out;
}

std::vector<TextRange> Document::Impl::inserted_ranges(uint32_t obj,
                                                       const std::vector<OpRec>& ops) const {
  const ObjState& o = objs_[obj];
  std::vector<TextRange> pieces;
  for (const OpRec& op : ops) {
    if (op.kind != OpKind::kTextInsert || op.obj != o.id) continue;
    // The op's characters lie in runs; each visible piece is one stretch of text.
    for (uint32_t c = 0; c < op.chars;) {
      // Later edits can split an op's characters across runs with different places and visibility,
      // so each step locates character c afresh.
      auto pos = o.seq->locate(op.id + c * kIdStride);
      if (!pos) break;
      const SeqRun& r = o.seq->run_at(*pos);
      // Limited by both the run and the op, since a run may also hold characters beyond this op.
      // At offset 2 in a run of 6, with 10 characters left, n is 4.
      uint32_t n = std::min(r.len - pos->off, op.chars - c);
      if (r.visible) {
        size_t at = o.seq->visible_index(*pos);
        pieces.push_back({at, at + n});
      }
      // Advances over hidden characters too, which add no piece.
      c += n;
    }
  }
  // Pieces arrive in op order, not text order, and the merge below compares each one only with the
  // last range.
  std::sort(pieces.begin(), pieces.end(),
            [](const TextRange& a, const TextRange& b) { return a.start < b.start; });
  std::vector<TextRange> out;
  for (const TextRange& p : pieces) {
    // Touching pieces join as well as overlapping ones: 0 to 3 and 3 to 5 become 0 to 5.
    if (!out.empty() && out.back().end >= p.start) {
      out.back().end = std::max(out.back().end, p.end);
    } else {
      out.push_back(p);
    }
  }
  return out;
}

std::vector<TextRange> Document::pending_text_ranges(const ObjId& obj) const {
  auto ix = impl_->obj_index(obj);
  // Without pending ops there is nothing staged, so the run lookups are skipped.
  if (!ix || impl_->objs_[*ix].type != ObjType::kText || !has_pending()) return {};
  return impl_->inserted_ranges(*ix, impl_->staged_);
}

std::vector<TextRange> Document::inserted_text_ranges(
    const ObjId& obj, const std::vector<ChangeHash>& changes) const {
  auto ix = impl_->obj_index(obj);
  if (!ix || impl_->objs_[*ix].type != ObjType::kText) return {};
  std::vector<OpRec> ops, some;
  std::vector<uint64_t> preds;
  for (const auto& h : changes) {
    // A hash this document does not know is skipped and the others still count.
    if (auto ci = impl_->change_index(h)) {
      impl_->log_.ops(impl_->log_.head(*ci), some, preds);
      ops.insert(ops.end(), some.begin(), some.end());
    }
  }
  return impl_->inserted_ranges(*ix, ops);
}

void Document::Impl::dump(std::string& out, uint32_t obj, size_t depth) const {
  const ObjState& o = objs_[obj];
  auto values = [&](const Register& r) {
    // Brackets appear only when a register holds several values, which marks a conflict in the
    // dump.
    out += r.size() > 1 ? "[" : "";
    for (size_t i = 0; i < r.size(); ++i) {
      if (i) out += ", ";
      if (r[i].obj == kNoObj) {
        // A scalar is printed in place, while an object recurses by its index. The depth limit
        // bounds that recursion and prints "..." for deeper objects.
        out += scalar(r[i].value).value().to_string();
      } else if (depth >= kMaxDumpDepth) {
        out += "...";
      } else {
        dump(out, r[i].obj, depth + 1);
      }
    }
    out += r.size() > 1 ? "]" : "";
  };
  switch (o.type) {
    case ObjType::kMap: {
      std::vector<std::pair<std::string, const Register*>> entries;
      for (const Register& r : o.map) {
        if (!r.empty()) entries.emplace_back(keys_[r.key()], &r);
      }
      // Sorting by key makes the output independent of the order in which the map keeps its
      // registers.
      std::sort(entries.begin(), entries.end());
      out += "{";
      for (size_t i = 0; i < entries.size(); ++i) {
        out += (i ? ", " : "") + ScalarValue::str(entries[i].first).to_string() + ": ";
        values(*entries[i].second);
      }
      out += "}";
      break;
    }
    case ObjType::kList: {
      out += "[";
      bool first = true;
      o.seq->for_each_run([&](const SeqRun& e) {
        if (!e.visible) return;
        // A flag, not a run index, decides the separator, because hidden runs before the first
        // visible one print nothing.
        out += first ? "" : ", ";
        first = false;
        values(o.seq.regs()[e.value]);
      });
      out += "]";
      break;
    }
    case ObjType::kText: {
      out += "text(" + ScalarValue::str(text_of(obj)).to_string();
      for (const Mark& m : marks(obj)) {
        out += ", " + m.name + "[" + std::to_string(m.start) + "," + std::to_string(m.end) +
               ")=" + m.value.to_string();
      }
      out += ")";
      break;
    }
  }
}

std::string Document::Impl::text_of(uint32_t obj) const {
  std::string out;
  objs_[obj].seq->for_each_run([&](const SeqRun& r) {
    // Copies a visible run in one append: value and bytes are a byte offset and length, whereas
    // len counts characters.
    if (r.visible) out.append(text_, r.value, r.bytes);
  });
  return out;
}

std::string Document::debug_dump() const {
  std::string out;
  // Object index 0 is the root, so the dump covers what can be reached from it.
  impl_->dump(out, 0, 0);
  return out;
}

}  // namespace crdt
