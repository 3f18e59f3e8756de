/*
 * Keeps the in-memory state of a document as a log of changes plus what replaying that log yields:
 * objects, registers, sequences and heads. Actors, keys, values and text sit in shared tables that
 * ops refer to by index or offset. A change is opened, fed ops and closed, and each op is checked
 * and applied as it goes; when a batch fails, the log and arenas are cut back and the derived
 * state is rebuilt from what is left. Hashes are taken over one canonical encoding and computed
 * when first needed.
 */
#include "host/crdt/doc_state.h"

#include <algorithm>
#include <functional>
#include <new>
#include <span>
#include <unordered_set>

#include "host/common/utf8.h"
#include "host/crdt/codec.h"

namespace crdt {

// Copies type along with the ids, so the constructors must call this first: type tells them which
// of the two members sharing storage to construct.
void ObjState::take_header(const ObjState& o) {
  id = o.id;
  parent = o.parent;
  parent_key = o.parent_key;
  type = o.type;
}

ObjState::ObjState(const ObjState& o) {
  take_header(o);
  if (type == ObjType::kMap) {
    new (&map) KeyRegisters(o.map);
  } else {
    new (&seq) SeqBox(o.seq);
  }
}

ObjState::ObjState(ObjState&& o) noexcept {
  take_header(o);
  if (type == ObjType::kMap) {
    new (&map) KeyRegisters(std::move(o.map));
  } else {
    new (&seq) SeqBox(std::move(o.seq));
  }
}

// Source and target may hold different members, so the old one is destroyed under the old type and
// the object is built again in place. The self check matters because destroy() would otherwise end
// the life of the value about to be copied.
ObjState& ObjState::operator=(const ObjState& o) {
  if (this != &o) {
    destroy();
    new (this) ObjState(o);
  }
  return *this;
}

ObjState& ObjState::operator=(ObjState&& o) noexcept {
  if (this != &o) {
    destroy();
    new (this) ObjState(std::move(o));
  }
  return *this;
}

// Ends the active member but leaves type as it was. Until a constructor runs on this storage
// again, neither map nor seq may be touched.
void ObjState::destroy() {
  if (type == ObjType::kMap) {
    map.~KeyRegisters();
  } else {
    seq.~SeqBox();
  }
}

// Expects a freshly built state, whose active member is the map: that is why kMap needs no work
// and any other type first destroys the map. Calling it on a state already turned into a sequence
// would run the wrong destructor.
void ObjState::make(ObjType t) {
  if (t == ObjType::kMap) return;
  map.~KeyRegisters();
  new (&seq) SeqBox();
  type = t;
}

// The local actor gets index 0 and the root object takes slot 0 of objs_, the slot find_obj and
// apply_op use for the root.
Document::Impl::Impl() : actor_(ActorId::random()) {
  actor_index_ = intern_actor(actor_);
  objs_.emplace_back();
}

// Indices are handed out in order of arrival and never change, since packed ids embed them. Only
// rank_ is recomputed: with B at 0 and C at 1, adding A as 2 gives the order {2, 0, 1} and the
// ranks {1, 2, 0}. The new actor shifts ranks, but B still sorts before C, so an order already
// built from them stays valid.
uint32_t Document::Impl::intern_actor(const ActorId& actor) {
  auto it = actor_ix_.find(actor.bytes());
  if (it != actor_ix_.end()) return it->second;
  uint32_t ix = static_cast<uint32_t>(actors_.size());
  actors_.push_back(actor);
  actor_ix_.emplace(actor.bytes(), ix);
  actor_seq_.push_back(0);
  actor_last_.push_back(0);
  std::vector<uint32_t> order(actors_.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](uint32_t a, uint32_t b) { return actors_[a] < actors_[b]; });
  rank_.assign(actors_.size(), 0);
  for (uint32_t r = 0; r < order.size(); ++r) rank_[order[r]] = r;
  return ix;
}

std::optional<uint32_t> Document::Impl::find_actor(const ActorId& actor) const {
  auto it = actor_ix_.find(actor.bytes());
  if (it == actor_ix_.end()) return std::nullopt;
  return it->second;
}

// Counter 0 is refused because a packed id of 0 stands for no id. An actor this document has not
// met also gives nullopt, and it is not interned by the lookup.
std::optional<uint64_t> Document::Impl::packed_id(const OpId& id) const {
  if (id.counter == 0 || id.counter > kMaxCounter) return std::nullopt;
  auto a = find_actor(id.actor);
  if (!a) return std::nullopt;
  return pack_id(id.counter, *a);
}

uint32_t Document::Impl::find_obj(const ObjId& obj) const {
  if (obj.is_root()) return 0;
  const OpId& op = obj.op();
  // One-entry cache for repeated access to the same object. It holds an index into objs_, so it
  // must be dropped whenever objs_ is rebuilt, as rebuild does. It is written even though the
  // method is const.
  if (last_obj_.ix != kNoObj && last_obj_.counter == op.counter && last_obj_.actor == op.actor) {
    return last_obj_.ix;
  }
  auto id = packed_id(op);
  if (!id) return kNoObj;
  const uint32_t ix = obj_at(*id);
  if (ix == kNoObj) return kNoObj;
  last_obj_ = {op.counter, op.actor, ix};
  return ix;
}

uint32_t Document::Impl::intern_key(std::string_view key) {
  if (auto ix = key_ix_.find(key, keys_)) return *ix;
  uint32_t ix = static_cast<uint32_t>(keys_.size());
  // The string goes into keys_ before the index entry is added, because key_ix_ is given keys_ to
  // work from and refers to the key by its position.
  keys_.push_back(key);
  key_ix_.insert(ix, keys_);
  return ix;
}

std::optional<uint32_t> Document::Impl::find_key(std::string_view key) const {
  return key_ix_.find(key, keys_);
}

Value Document::Impl::value_of(const RegEntry& e) const {
  // An entry refers either to a child object or to a stored scalar; obj decides which, and value
  // has no meaning when obj is set.
  if (e.obj != kNoObj) return Value(objs_[e.obj].type, ObjId(public_id(objs_[e.obj].id)));
  return Value(scalar(e.value).value());
}

uint32_t Document::Impl::add_value(const ScalarView& v) {
  std::optional<uint32_t> key;
  // A string longer than the inline limit that equals an interned key is stored together with that
  // key's index. This uses find_key and not intern_key, so adding values does not grow the key
  // table.
  if (v.has_bytes() && v.str.size() > ValueStore::kInline) key = find_key(v.str);
  const uint32_t ix = static_cast<uint32_t>(values_.size());
  values_.push_back(v, key);
  return ix;
}

const Register* Document::Impl::map_register(uint32_t obj, std::string_view key) const {
  const ObjState& o = objs_[obj];
  if (o.type != ObjType::kMap) return nullptr;
  auto k = find_key(key);
  if (!k) return nullptr;
  const Register* r = o.map.find(*k);
  // A register whose entries were all removed stays in the map, so an empty one has to be reported
  // the same way as a key that was never set.
  if (!r || r->empty()) return nullptr;
  return r;
}

// Index counts visible elements, so deleted ones are skipped. The type test comes first because
// o.seq may be read only when the sequence is the active member.
const Register* Document::Impl::list_register(uint32_t obj, size_t index) const {
  const ObjState& o = objs_[obj];
  if (o.type != ObjType::kList || index >= o.seq->visible()) return nullptr;
  return &o.seq.regs()[o.seq->run_at(o.seq->at_visible(index)).value];
}

namespace {

bool is_make(OpKind k) {
  return k == OpKind::kMapMake || k == OpKind::kListMake || k == OpKind::kListInsertMake;
}

}  // namespace

// Returns false for an op that does not fit the current state. By then a make op may already have
// added its child object, so a failure is not undone here: apply_changes recovers by truncating
// the log and rebuilding.
bool Document::Impl::apply_op(const OpRec& op, const uint64_t* pred) {
  const uint64_t id = op.id;
  uint32_t obj;
  if (op.obj == 0) {
    obj = 0;
  } else {
    obj = obj_at(op.obj);
    if (obj == kNoObj) return false;
  }
  auto after = [this](uint64_t a, uint64_t b) { return this->after(a, b); };
  std::optional<RegEntry> add;
  if (is_make(op.kind)) {
    // A second object with the same id is refused, and the new index must stay below what a
    // register entry can refer to.
    if (obj_at(id) != kNoObj || objs_.size() >= Register::kMaxRef) return false;
    // kNoParentKey marks an object whose parent is not a map, so a real key index must stay below
    // it.
    if (op.kind == OpKind::kMapMake && op.key >= kNoParentKey) return false;
    uint32_t child = static_cast<uint32_t>(objs_.size());
    objs_.emplace_back();
    objs_.back().make(op.make_type);
    objs_.back().id = id;
    objs_.back().parent = obj;
    objs_.back().parent_key = op.kind == OpKind::kMapMake ? op.key : kNoParentKey;
    // The id is set before this call because the index is handed the ids through objs_.
    obj_ix_.insert(child, ObjIds{objs_});
    add = RegEntry{id, 0, child};
  } else if (op.kind == OpKind::kMapPut || op.kind == OpKind::kListPut ||
             op.kind == OpKind::kListInsert) {
    if (op.value >= Register::kMaxRef) return false;
    add = RegEntry{id, op.value, kNoObj};
  }
  // Taken after a make op may have grown objs_, so the reference cannot point at storage that the
  // growth replaced.
  ObjState& o = objs_[obj];
  // An op can only overwrite ops it has seen: with smaller counters, and its own actor's
  // or in another actor's applied changes. (An id of an actor that wrote nothing would
  // not survive a save, which keeps only actors with changes, and reload as another op.)
  for (uint32_t p = 0; p < op.pred_n; ++p) {
    // For an op with counter 10 by actor 1, a pred with counter 10 is refused. So is counter 7 by
    // actor 2 while actor_last_[2] is 5. Counter 9 by actor 1 itself passes, even if it comes from
    // an earlier op of this same change, which actor_last_ does not cover yet.
    const uint64_t c = counter_of(pred[p]);
    const uint32_t a = actor_of(pred[p]);
    if (c >= counter_of(id) || (a != actor_of(id) && c > actor_last_[a])) return false;
  }
  switch (op.kind) {
    case OpKind::kMapPut:
    case OpKind::kMapMake:
    case OpKind::kMapDelete: {
      if (o.type != ObjType::kMap) return false;
      // For a delete, add is empty: the register is given the preds and no new entry.
      o.map.get(op.key).update(pred, op.pred_n, add, after);
      return true;
    }
    case OpKind::kListInsert:
    case OpKind::kListInsertMake: {
      if (o.type != ObjType::kList) return false;
      // The element inserted after must be older than the insert. An elem of 0 names no element,
      // so it skips the test.
      if (op.elem != 0 && counter_of(op.elem) >= counter_of(id)) return false;
      // The run stores the index its register is about to get. The register is appended only once
      // the insert has succeeded, which keeps run values and regs() in step.
      uint32_t reg = static_cast<uint32_t>(o.seq.regs().size());
      if (!o.seq->insert_after(op.elem, SeqRun{id, reg, 0, 1, 1}, after, {})) return false;
      o.seq.regs().emplace_back(*add);
      return true;
    }
    case OpKind::kListPut:
    case OpKind::kListMake:
    case OpKind::kListDelete: {
      if (o.type != ObjType::kList) return false;
      auto pos = o.seq->locate(op.elem);
      if (!pos) return false;
      Register& r = o.seq.regs()[o.seq->run_at(*pos).value];
      r.update(pred, op.pred_n, add, after);
      // A deleted element keeps its place in the sequence and is merely hidden. If a concurrent
      // put left an entry in the register, the element stays visible or becomes visible again.
      o.seq->set_visible(*pos, !r.empty(), {});
      return true;
    }
    case OpKind::kTextInsert: {
      if (o.type != ObjType::kText) return false;
      if (op.elem != 0 && counter_of(op.elem) >= counter_of(id)) return false;
      return o.seq->insert_after(op.elem, SeqRun{id, op.value, op.len, op.chars, 1}, after, text_);
    }
    case OpKind::kTextDelete: {
      if (o.type != ObjType::kText) return false;
      auto pos = o.seq->locate(op.elem);
      if (!pos) return false;
      // Text has no registers and no preds: the delete just hides the character. Two actors
      // deleting the same one therefore agree whatever the order.
      o.seq->set_visible(*pos, false, text_);
      return true;
    }
    case OpKind::kMark: {
      if (o.type != ObjType::kText) return false;
      // Only the kBefore and kAfter sides are tied to an element, so elem and elem2 are looked up
      // for those alone.
      for (auto [side, e] : {std::pair{op.start_side, op.elem}, std::pair{op.end_side, op.elem2}}) {
        if ((side == AnchorSide::kBefore || side == AnchorSide::kAfter) && !o.seq->locate(e)) {
          return false;
        }
      }
      o.seq.marks().push_back(
          MarkRec{id, op.elem, op.elem2, op.key, op.value, op.start_side, op.end_side});
      return true;
    }
  }
  return false;
}

namespace {
// Ops are decoded this many at a time when a change is replayed, encoded or hashed.
constexpr size_t kOpBatch = 4096;
}  // namespace

// Gives the highest causal_max among the deps, or 0 without deps. A dep must come earlier in the
// log than ci; if one does not, ok turns false and the result means nothing.
uint64_t Document::Impl::causal_of_deps(uint32_t ci, const ChangeHead& h, bool& ok) const {
  uint64_t causal = 0;
  for (uint32_t dep : h.deps) {
    if (dep >= ci) {
      ok = false;
      return 0;
    }
    causal = std::max(causal, log_.causal_max(dep));
  }
  return causal;
}

// Checks the header before any op runs: the actor's changes must be numbered without gaps, and
// their ops must start above everything the actor wrote and everything the deps had seen. If the
// deps reach counter 12, start_op has to be at least 13.
bool Document::Impl::replay_begin(uint32_t ci, const ChangeHead& h) const {
  if (h.seq != actor_seq_[h.actor] + 1 || h.start_op <= actor_last_[h.actor]) return false;
  bool ok = true;
  uint64_t causal = causal_of_deps(ci, h, ok);
  return ok && h.start_op > causal;
}

// The counter is carried through the batches of one change, so ids must run on without gaps: an op
// of width 5 at counter 20 means the next must be at 25. With history_only_ the ids are still
// checked, but no objects are built.
bool Document::Impl::replay_ops(const ChangeHead& h, const std::vector<OpRec>& ops,
                                const std::vector<uint64_t>& preds, uint64_t& counter) {
  for (const OpRec& op : ops) {
    if (op.id != pack_id(counter, h.actor) ||
        (!history_only_ && !apply_op(op, preds.data() + op.pred_off))) {
      return false;
    }
    counter += op_width(op);
  }
  return true;
}

bool Document::Impl::replay_end(uint32_t ci, const ChangeHead& h, uint64_t counter) {
  bool ok = true;
  uint64_t causal = causal_of_deps(ci, h, ok);
  // end_op is one past the last counter used, so the ops read must have brought the counter
  // exactly there.
  if (!ok || h.causal_max != std::max(causal, h.end_op - 1) || counter != h.end_op) return false;
  // Whether this change has seen every change before it in the log (changes_since stops
  // its walk there).
  bool all = true;
  // Must run before heads_ is updated, since it compares against the heads without this change.
  // With heads {3, 4}, a change 5 that depends on 3 alone gets false, and the heads become {4, 5}.
  // The first change of a log finds no heads and gets true.
  for (uint32_t head : heads_) {
    all = all && std::find(h.deps.begin(), h.deps.end(), head) != h.deps.end();
  }
  // Keeps the flag of change ci at position ci, dropping leftovers from a longer log.
  sees_all_.resize(ci);
  sees_all_.push_back(all);
  for (uint32_t dep : h.deps) std::erase(heads_, dep);
  heads_.push_back(ci);
  actor_seq_[h.actor] = h.seq;
  actor_last_[h.actor] = h.end_op - 1;
  max_op_ = std::max(max_op_, h.end_op - 1);
  return true;
}

bool Document::Impl::replay_logged(uint32_t ci, const ChangeHead& h) {
  if (!replay_begin(ci, h)) return false;
  std::vector<OpRec> ops;
  std::vector<uint64_t> preds;
  uint64_t counter = h.start_op;
  for (ChangeLog::OpReader reader(log_, h); reader.left() > 0;) {
    // Each op's pred_off counts from the start of the batch's preds, so the vector is emptied
    // before each read.
    preds.clear();
    reader.read(ops, preds, kOpBatch);
    if (!replay_ops(h, ops, preds, counter)) return false;
  }
  return replay_end(ci, h, counter);
}

bool Document::Impl::replay_change(uint32_t ci) { return replay_logged(ci, log_.head(ci)); }

// Starts a change that add_change_ops may extend several times before close_change ends it. A bad
// header is remembered in open_ok_ and does not stop logging, so the log keeps its begin and end
// paired.
void Document::Impl::open_change(const ChangeHead& h) {
  log_.begin(h.start_op);
  open_counter_ = h.start_op;
  open_ok_ = replay_begin(static_cast<uint32_t>(log_.size()), h);
}

bool Document::Impl::add_change_ops(const ChangeHead& h, std::vector<OpRec>& ops,
                                    const std::vector<uint64_t>& preds) {
  const uint64_t first = open_counter_;
  for (OpRec& op : ops) {
    // Ids are assigned here from the running counter, so whatever the caller left in op.id is
    // overwritten.
    op.id = pack_id(open_counter_, h.actor);
    open_counter_ += op_width(op);
  }
  log_.add_ops(ops.data(), ops.size(), preds.data());
  uint64_t counter = first;
  // Once open_ok_ is false, later batches are logged but no longer applied.
  open_ok_ = open_ok_ && replay_ops(h, ops, preds, counter);
  return open_ok_;
}

// Fills in h.causal_max, while end_op must already be set by the caller. The change ends up in the
// log even when the result is false, and removing it is left to the caller.
bool Document::Impl::close_change(ChangeHead& h) {
  const uint32_t ci = static_cast<uint32_t>(log_.size());
  uint64_t causal = 0;
  for (uint32_t dep : h.deps) {
    // A dep that is not earlier in the log is skipped because its causal_max cannot be read yet.
    // replay_begin has already turned open_ok_ false for it, so the change fails in any case.
    if (dep < ci) causal = std::max(causal, log_.causal_max(dep));
  }
  h.causal_max = std::max(causal, h.end_op - 1);
  log_.end(h);
  ++revision_;
  return open_ok_ && replay_end(ci, h, open_counter_);
}

bool Document::Impl::log_change(ChangeHead& h, std::vector<OpRec>& ops,
                                const std::vector<uint64_t>& preds) {
  open_change(h);
  // The result can be ignored because open_ok_ carries a failure through to close_change.
  add_change_ops(h, ops, preds);
  return close_change(h);
}

// Derives everything from the log again. The actor, key, value and text tables are kept, since the
// logged ops point into them, so actor indices and ranks stay the same. Returns false if a logged
// change no longer replays.
bool Document::Impl::rebuild() {
  objs_.clear();
  objs_.emplace_back();
  obj_ix_.clear();
  last_obj_.ix = kNoObj;
  heads_.clear();
  sees_all_.clear();
  std::fill(actor_seq_.begin(), actor_seq_.end(), 0);
  std::fill(actor_last_.begin(), actor_last_.end(), 0);
  max_op_ = 0;
  bool ok = true;
  ChangeLog::Cursor cursor(log_);
  for (uint32_t ci = 0; ci < log_.size() && ok; ++ci) ok = replay_logged(ci, cursor.at(ci));
  // Staged local ops follow the last change; their ids continue from its counters.
  uint64_t counter = max_op_ + 1;
  for (OpRec& op : staged_) {
    op.id = pack_id(counter, actor_index_);
    apply_op(op, preds_.data() + op.pred_off);
    counter += op_width(op);
  }
  // With nothing staged this leaves max_op_ at the last logged counter; otherwise it covers the
  // staged ops too.
  max_op_ = counter - 1;
  return ok;
}

// Sizes are enough to return to this point because changes, values and text are added at the end.
// Actors and keys interned later are not covered and simply stay.
Document::Impl::Checkpoint Document::Impl::checkpoint() const {
  return {log_.size(), values_.size(), text_.size()};
}

// Cuts the log and what is indexed by change number, but leaves objects, heads and actor counters
// as they were. A caller that dropped changes has to call rebuild afterwards.
void Document::Impl::truncate(const Checkpoint& cp) {
  ++revision_;
  log_.truncate(cp.changes);
  values_.truncate(cp.values);
  text_.resize(cp.text);
  if (sees_all_.size() > log_.size()) sees_all_.resize(log_.size());
  hashes_.truncate(log_.size());
  // tip_ names the one change whose hash is held apart from hashes_. If that change is gone, its
  // number could be reused by another and hash_of would answer with the old hash.
  if (tip_ >= log_.size()) tip_ = kNoTip;
  if (save_point_ > log_.size()) save_point_ = log_.size();
}

void Document::Impl::ensure_hashed() const {
  if (hashes_.size() >= log_.size()) return;
  keep_hashes_ = true;  // the history is read: commits keep their hashes from now on
  ChangeLog::Cursor cursor(log_);
  // Log order puts deps first, so each hash can draw on the ones before it.
  while (hashes_.size() < log_.size()) {
    const ChangeHead& h = cursor.at(static_cast<uint32_t>(hashes_.size()));
    hashes_.push_back(hash_logged(h), h.deps);
  }
}

void Document::Impl::ensure_indexed() const {
  ensure_hashed();
  hashes_.build_index();
}

ChangeHash Document::Impl::hash_of(uint32_t ci) const {
  if (ci >= hashes_.size()) {
    // The tip's hash is known without hashing the rest of the history, so asking for it avoids
    // ensure_hashed.
    if (ci == tip_) return tip_hash_;
    ensure_hashed();
  }
  // hashes_ can cover a change without holding its whole hash. The sources are tried from cheapest
  // to dearest: the kept hash, a walk in progress, a recompute in progress, and last a new
  // recompute.
  if (const ChangeHash* h = hashes_.whole(ci)) return *h;
  if (walk_ && ci < walk_->size()) return (*walk_)[ci];
  if (found_) {
    if (auto it = found_->find(ci); it != found_->end()) return it->second;
  }
  return recompute_hash(ci);
}

ChangeHash Document::Impl::recompute_hash(uint32_t target) const {
  // Depth first over the ancestors whose hashes are missing (a stack, not recursion: a
  // crafted history can chain many), hashing each once its deps are known.
  std::unordered_map<uint32_t, ChangeHash> found;
  // While this runs, hash_of finds finished ancestors through found_; the previous pointer is put
  // back at the end.
  const auto* outer = std::exchange(found_, &found);
  auto held = [&](uint32_t ci) {
    return hashes_.whole(ci) || (walk_ && ci < walk_->size()) || found.count(ci) ||
           (outer && outer->count(ci));
  };
  std::vector<uint32_t> todo{target};
  while (!todo.empty()) {
    const uint32_t ci = todo.back();
    const ChangeHead h = log_.head(ci);
    const size_t before = todo.size();
    for (uint32_t d : h.deps) {
      // The same ancestor can be pushed twice. If 9 depends on 7 and 8, and 8 on 7, the stack
      // grows to 9, 7, 8, 7. Then 7 and 8 are hashed, the second 7 is popped without hashing
      // again, and 9 comes last.
      if (!held(d)) todo.push_back(d);
    }
    if (todo.size() > before) continue;
    todo.pop_back();
    if (!found.count(ci)) found.emplace(ci, hash_logged(h));
  }
  found_ = outer;
  // Kept for the next reads: a reader walking back through old changes asks next for
  // the ancestors just worked out.
  for (const auto& [ci, h] : found) hashes_.remember(ci, h);
  return found.at(target);
}

std::vector<ChangeHash> Document::Impl::all_hashes() const {
  keep_hashes_ = true;
  std::vector<ChangeHash> out;
  out.reserve(log_.size());
  // hash_of reads dep hashes through walk_, which points at the vector being filled. Since deps
  // come earlier in the log, they are already in it when a later change is hashed.
  const auto* outer = std::exchange(walk_, &out);
  ChangeLog::Cursor cursor(log_);
  for (uint32_t ci = 0; ci < log_.size(); ++ci) {
    const ChangeHash* h = hashes_.whole(ci);
    if (h && ci < hashes_.size()) {
      out.push_back(*h);
      continue;
    }
    const ChangeHead& head = cursor.at(ci);
    out.push_back(hash_logged(head));
    if (ci >= hashes_.size()) hashes_.push_back(out.back(), head.deps);
  }
  walk_ = outer;
  return out;
}

WalkHashes::WalkHashes(const Document::Impl& d, size_t reads) : d_(d), outer_(d.walk_) {
  // A few reads, or a few among many changes, cost less recomputed one by one.
  if (reads <= ChangeHashes::kRecent || reads * 4 < d.log_.size() || d.walk_) return;
  own_ = d.all_hashes();
  d.walk_ = &own_;
}

WalkHashes::WalkHashes(const Document::Impl& d, const std::vector<ChangeHash>& all)
    : d_(d), outer_(d.walk_) {
  // Borrows the caller's vector, which must outlive the time walk_ points at it.
  d.walk_ = &all;
}

std::optional<uint32_t> Document::Impl::change_index(const ChangeHash& h) const {
  ensure_indexed();
  return find_hash(h);
}

namespace {

// Adds the actors other than `actor` that the ops name to `others` (unordered, unique).
void note_actors(std::vector<uint32_t>& others, uint32_t actor, const std::vector<OpRec>& ops,
                 const std::vector<uint64_t>& preds) {
  auto note = [&](uint64_t id) {
    // The change's own actor is left out because it has the fixed local number 0 in the encoding.
    if (id != 0 && actor_of(id) != actor) others.push_back(actor_of(id));
  };
  for (const OpRec& op : ops) {
    note(op.obj), note(op.elem), note(op.elem2);
    for (uint32_t p = 0; p < op.pred_n; ++p) note(preds[op.pred_off + p]);
  }
  std::sort(others.begin(), others.end());
  others.erase(std::unique(others.begin(), others.end()), others.end());
}

// Actor indices depend on the order in which this document met the actors, while ranks come from
// the ids themselves. Sorting by rank lets replicas write the same list for the same change.
void by_rank(const Document::Impl& d, std::vector<uint32_t>& actors) {
  std::sort(actors.begin(), actors.end(),
            [&](uint32_t a, uint32_t b) { return d.rank_[a] < d.rank_[b]; });
}

}  // namespace

RawChange Document::Impl::change_to_raw(uint32_t ci) const {
  ChangeHead h = log_.head(ci);
  std::vector<OpRec> ops;
  std::vector<uint64_t> preds;
  log_.ops(h, ops, preds);
  RawChange out;
  out.actor = actors_[h.actor];
  out.seq = h.seq;
  out.start_op = h.start_op;
  out.time = h.time;
  if (h.has_message) out.message = h.message;
  for (uint32_t d : h.deps) out.deps.push_back(hash_of(d));
  // Sorted by hash, since the order of log indices differs between replicas.
  std::sort(out.deps.begin(), out.deps.end());
  std::vector<uint32_t> others;
  note_actors(others, h.actor, ops, preds);
  by_rank(*this, others);
  for (uint32_t a : others) out.others.push_back(actors_[a]);
  auto raw_id = [&](uint64_t id) {
    if (id == 0) return RawId{};
    uint32_t a = actor_of(id);
    uint32_t local = 0;
    if (a != h.actor) {
      // The search must use the order by_rank sorted with. With others = {4, 2}, an id of actor 2
      // is found at position 1 and becomes local 2; append_raw undoes this with its local table,
      // where slot 0 is the change's actor.
      auto it = std::lower_bound(others.begin(), others.end(), a,
                                 [&](uint32_t x, uint32_t y) { return rank_[x] < rank_[y]; });
      local = static_cast<uint32_t>(it - others.begin()) + 1;
    }
    return RawId{counter_of(id), local};
  };
  out.ops.reserve(ops.size());
  for (const OpRec& op : ops) {
    RawOp r;
    r.kind = op.kind;
    r.make_type = op.make_type;
    r.obj = raw_id(op.obj);
    r.start_side = op.start_side;
    r.end_side = op.end_side;
    r.elem = raw_id(op.elem);
    r.elem2 = raw_id(op.elem2);
    if (op_has_key(op.kind)) r.key = keys_[op.key];
    if (op_has_value(op.kind)) r.value = scalar(op.value).value();
    if (op.kind == OpKind::kTextInsert) r.text.assign(text_, op.value, op.len);
    for (uint32_t p = 0; p < op.pred_n; ++p) r.pred.push_back(raw_id(preds[op.pred_off + p]));
    out.ops.push_back(std::move(r));
  }
  return out;
}

// The canonical bytes of a change up to its ops: the header, the dependency hashes and
// the other actors its ops name (`others`, in rank order).
namespace {

// The sorted hashes of a change's deps, worked out before its encoding starts: working one
// out may encode other changes, in the same reused buffers. Most changes have one or two.
class DepHashes {
 public:
  DepHashes(const Document::Impl& d, const std::vector<uint32_t>& deps) : n_(deps.size()) {
    ChangeHash* to = few_;
    if (n_ > std::size(few_)) to = many_.emplace(n_).data();
    for (size_t i = 0; i < n_; ++i) to[i] = d.hash_of(deps[i]);
    std::sort(to, to + n_);
  }
  // The span points into this object, so it is good only as long as the object lives.
  std::span<const ChangeHash> get() const { return {many_ ? many_->data() : few_, n_}; }

 private:
  size_t n_;
  ChangeHash few_[2];
  std::optional<std::vector<ChangeHash>> many_;
};

}  // namespace

// These bytes feed the change hash, so altering the order or form of a field would give every
// change a new hash.
void Document::Impl::encode_head(const ChangeHead& h, std::span<const ChangeHash> deps,
                                 const std::vector<uint32_t>& others, codec::Sink& out) const {
  out.bytes(actors_[h.actor].bytes());
  out.uvarint(h.seq);
  out.uvarint(h.start_op);
  out.svarint(h.time);
  if (h.has_message) {
    // The length is stored plus one so that 0 can mean no message: an empty message writes 1 and a
    // two-byte message writes 3.
    out.uvarint(h.message.size() + 1);
    out.raw(h.message);
  } else {
    out.byte(0);
  }
  out.uvarint(deps.size());
  for (const ChangeHash& hash : deps) {
    out.raw({reinterpret_cast<const char*>(hash.bytes().data()), 32});
  }
  out.uvarint(others.size());
  for (uint32_t a : others) out.bytes(actors_[a].bytes());
  out.uvarint(h.nops);
}

// The canonical bytes of one op of a change of `actor` whose ops name `others`.
void Document::Impl::encode_op(uint32_t actor, const std::vector<uint32_t>& others, const OpRec& op,
                               const uint64_t* preds, codec::Sink& out) const {
  auto put_id = [&](uint64_t id) {
    // An id of 0 is written as the single counter 0 with no actor after it. The change's own op at
    // counter 12 is written as 12, then 0.
    out.uvarint(counter_of(id));
    if (id == 0) return;
    uint32_t a = actor_of(id);
    uint32_t local = 0;
    if (a != actor) {
      auto ranked = [&](uint32_t x, uint32_t y) { return rank_[x] < rank_[y]; };
      local = static_cast<uint32_t>(std::lower_bound(others.begin(), others.end(), a, ranked) -
                                    others.begin()) +
              1;
    }
    out.uvarint(local);
  };
  // The op's own id is not written: it follows from start_op and the widths of the ops before it.
  out.byte(static_cast<uint8_t>(op.kind));
  put_id(op.obj);
  bool has_preds = false;
  switch (op.kind) {
    case OpKind::kMapPut:
      out.bytes(keys_[op.key]);
      encode_scalar(out, scalar(op.value));
      has_preds = true;
      break;
    case OpKind::kMapMake:
      out.bytes(keys_[op.key]);
      out.byte(static_cast<uint8_t>(op.make_type));
      has_preds = true;
      break;
    case OpKind::kMapDelete:
      out.bytes(keys_[op.key]);
      has_preds = true;
      break;
    case OpKind::kListInsert:
    case OpKind::kListPut:
      put_id(op.elem);
      encode_scalar(out, scalar(op.value));
      // An insert creates its element and so has nothing to overwrite; the preds are written for a
      // put and left out for an insert.
      has_preds = op.kind == OpKind::kListPut;
      break;
    case OpKind::kListInsertMake:
    case OpKind::kListMake:
      put_id(op.elem);
      out.byte(static_cast<uint8_t>(op.make_type));
      has_preds = op.kind == OpKind::kListMake;
      break;
    case OpKind::kListDelete:
    case OpKind::kTextDelete:
      put_id(op.elem);
      has_preds = op.kind == OpKind::kListDelete;
      break;
    case OpKind::kTextInsert:
      put_id(op.elem);
      out.bytes(std::string_view(text_).substr(op.value, op.len));
      break;
    case OpKind::kMark:
      out.byte(static_cast<uint8_t>(op.start_side));
      // The element is written just for sides that use one. The side byte comes first, so a reader
      // knows whether an id follows.
      if (op.start_side == AnchorSide::kBefore || op.start_side == AnchorSide::kAfter) {
        put_id(op.elem);
      }
      out.byte(static_cast<uint8_t>(op.end_side));
      if (op.end_side == AnchorSide::kBefore || op.end_side == AnchorSide::kAfter) {
        put_id(op.elem2);
      }
      out.bytes(keys_[op.key]);
      encode_scalar(out, scalar(op.value));
      break;
  }
  if (has_preds) {
    out.uvarint(op.pred_n);
    for (uint32_t p = 0; p < op.pred_n; ++p) put_id(preds[op.pred_off + p]);
  }
}

// The canonical bytes of a logged change, written straight from the log: the same bytes
// as encode_change(change_to_raw(ci)), without building the intermediate value.
void Document::Impl::encode_logged(const ChangeHead& h, codec::Sink& out) const {
  const DepHashes deps(*this, h.deps);
  // Batches of at most kOpBatch ops: kept between calls, bounded whatever the change.
  thread_local std::vector<OpRec> ops;
  thread_local std::vector<uint64_t> preds;
  // The actors the ops name come first: one pass to collect them, a second to write the
  // ops (unless they all fit one batch).
  std::vector<uint32_t> others;
  ChangeLog::OpReader reader(log_, h);
  const bool one_batch = h.nops <= kOpBatch;
  while (reader.left() > 0) {
    preds.clear();
    reader.read(ops, preds, kOpBatch);
    note_actors(others, h.actor, ops, preds);
  }
  by_rank(*this, others);
  encode_head(h, deps.get(), others, out);
  auto put_ops = [&] {
    for (const OpRec& op : ops) encode_op(h.actor, others, op, preds.data(), out);
  };
  if (one_batch) {
    put_ops();
    return;
  }
  // A change of 5000 ops is read in batches of 4096 and 904, once for the actors and once more
  // here. The actor list must be complete before the first op is written, since each local number
  // depends on it.
  for (ChangeLog::OpReader again(log_, h); again.left() > 0;) {
    preds.clear();
    again.read(ops, preds, kOpBatch);
    put_ops();
  }
}

namespace {

void to_sha(void* sha, std::string_view bytes) { static_cast<Sha256*>(sha)->update(bytes); }

}  // namespace

ChangeHash Document::Impl::hash_logged(const ChangeHead& h) const {
  // Nothing reaches the hasher before encode_logged has worked out the deps' hashes (which
  // may hash other changes with it: it starts over after each).
  thread_local Sha256 sha;
  codec::Sink out(to_sha, &sha);
  encode_logged(h, out);
  // The sink may still hold buffered bytes, so it is flushed before the digest is finished.
  out.flush();
  return sha.finish();
}

// Hashes the staged ops as if they were already logged, through the same head and op encoders as
// encode_logged. h.nops must equal the number of staged ops, because encode_head writes it.
ChangeHash Document::Impl::hash_staged(const ChangeHead& h) const {
  const DepHashes deps(*this, h.deps);
  thread_local Sha256 sha;
  std::vector<uint32_t> others;
  note_actors(others, h.actor, staged_, preds_);
  by_rank(*this, others);
  codec::Sink out(to_sha, &sha);
  encode_head(h, deps.get(), others, out);
  for (const OpRec& op : staged_) encode_op(h.actor, others, op, preds_.data(), out);
  out.flush();
  return sha.finish();
}

Status Document::Impl::append_raw(const IncomingChange& in) {
  const RawChange& rc = in.change;
  // Counts each named actor as new even if it is already interned, so the check can refuse
  // slightly early but never lets the table pass its limit.
  if (actors_.size() + 1 + rc.others.size() > kMaxActors) return Error("too many actors");
  // Position in this table is the local actor number of the raw form: 0 is the change's actor, and
  // the others follow from 1 in the order given.
  std::vector<uint32_t> local{intern_actor(rc.actor)};
  for (const auto& a : rc.others) local.push_back(intern_actor(a));
  auto id_of = [&](const RawId& r) -> uint64_t {
    return r.counter == 0 ? 0 : pack_id(r.counter, local[r.actor]);
  };
  ChangeHead h;
  h.actor = local[0];
  h.seq = rc.seq;
  h.start_op = rc.start_op;
  h.time = rc.time;
  h.has_message = rc.message.has_value();
  if (rc.message) h.message = *rc.message;
  for (const auto& d : rc.deps) {
    auto ix = change_index(d);
    if (!ix) return Error("change dependency missing");
    h.deps.push_back(*ix);
  }
  // Taken before any op adds values or text, so they mark where this change's data begins.
  h.value_off = values_.size();
  h.text_off = text_.size();
  h.nops = static_cast<uint32_t>(rc.ops.size());
  std::vector<OpRec> ops;
  std::vector<uint64_t> preds;
  ops.reserve(rc.ops.size());
  uint64_t width = 0;
  for (const RawOp& r : rc.ops) {
    OpRec op{};
    op.kind = r.kind;
    op.make_type = r.make_type;
    op.start_side = r.start_side;
    op.end_side = r.end_side;
    op.obj = id_of(r.obj);
    op.elem = id_of(r.elem);
    op.elem2 = id_of(r.elem2);
    if (op_has_key(r.kind)) op.key = intern_key(r.key);
    if (r.kind == OpKind::kTextInsert) {
      // Checked before appending, as op.value keeps the text offset in 32 bits. Returning here
      // leaves earlier values and text of the change behind; the caller cuts them off.
      if (text_.size() + r.text.size() > kMaxTextArena) return Error("document text too large");
      op.value = static_cast<uint32_t>(text_.size());
      op.len = static_cast<uint32_t>(r.text.size());
      op.chars = static_cast<uint32_t>(r.width());
      text_ += r.text;
    } else if (op_has_value(r.kind)) {
      op.value = add_value(ScalarView::of(r.value));
    }
    op.pred_off = static_cast<uint32_t>(preds.size());
    op.pred_n = static_cast<uint32_t>(r.pred.size());
    for (const auto& p : r.pred) preds.push_back(id_of(p));
    width += op_width(op);
    ops.push_back(op);
  }
  // One past the last counter: a start of 10 with widths 1, 5 and 1 gives 17, and the last id used
  // has counter 16.
  h.end_op = h.start_op + width;
  if (!log_change(h, ops, preds)) {
    return Error("change " + in.hash.to_hex() + " is not valid for this document");
  }
  // Added after the change is logged, so the hash lands at the change's own log index.
  hashes_.push_back(in.hash, h.deps);
  return {};
}

// All or nothing: if one ready change fails, the log, state and queue go back to what they were
// before the call. Changes whose deps are still unknown are not errors; they stay in queue_ for a
// later call. Returns how many were applied, including ones queued earlier.
Result<size_t> Document::Impl::apply_changes(std::vector<IncomingChange> incoming) {
  ensure_indexed();
  Checkpoint cp = checkpoint();
  std::vector<IncomingChange> saved_queue = queue_;
  std::unordered_set<ChangeHash> queued;
  for (const auto& q : queue_) queued.insert(q.hash);
  for (auto& in : incoming) {
    // Skips changes already in the log, already queued, or repeated within this batch.
    if (known(in.hash) || !queued.insert(in.hash).second) continue;
    queue_.push_back(std::move(in));
  }
  // Apply what is ready, in dependency order: count each change's missing deps and release
  // its waiters as it is applied.
  std::unordered_map<ChangeHash, std::vector<size_t>> waiters;
  std::vector<size_t> missing(queue_.size(), 0), ready;
  for (size_t i = 0; i < queue_.size(); ++i) {
    for (const auto& d : queue_[i].change.deps) {
      if (!known(d)) {
        // A change waiting for A and B starts at 2, drops to 1 when A is applied and becomes ready
        // at 0 after B. A dep listed twice is counted twice and also waits twice, so the count
        // still reaches 0.
        ++missing[i];
        waiters[d].push_back(i);
      }
    }
    if (missing[i] == 0) ready.push_back(i);
  }
  std::vector<bool> done(queue_.size(), false);
  size_t applied = 0;
  while (!ready.empty()) {
    size_t i = ready.back();
    ready.pop_back();
    Status st = append_raw(queue_[i]);
    if (!st.ok()) {
      // The order matters: rebuild replays what is in the log, so the failed batch must be cut off
      // first.
      truncate(cp);
      rebuild();
      queue_ = std::move(saved_queue);
      return st.take_error();
    }
    done[i] = true;
    ++applied;
    auto it = waiters.find(queue_[i].hash);
    if (it == waiters.end()) continue;
    for (size_t w : it->second) {
      if (--missing[w] == 0) ready.push_back(w);
    }
  }
  std::vector<IncomingChange> rest;
  for (size_t i = 0; i < queue_.size(); ++i) {
    if (!done[i]) rest.push_back(std::move(queue_[i]));
  }
  queue_ = std::move(rest);
  return applied;
}

Change Document::Impl::change_meta(const ChangeHead& h, uint32_t ci) const {
  Change out;
  out.hash = hash_of(ci);
  out.actor = actors_[h.actor];
  out.seq = h.seq;
  out.start_op = h.start_op;
  out.num_ops = h.nops;
  out.time = h.time;
  if (h.has_message) out.message = h.message;
  for (uint32_t d : h.deps) out.deps.push_back(hash_of(d));
  std::sort(out.deps.begin(), out.deps.end());
  return out;
}

// Returns, in log order, the changes that are neither in since nor ancestors of one. Hashes this
// document does not know are ignored, so an empty or wholly unknown since yields the full log.
std::vector<uint32_t> Document::Impl::changes_since(const std::vector<ChangeHash>& since) const {
  const size_t n = log_.size();
  std::vector<bool> seen(n, false);
  // Counts changes marked but not yet visited; at 0 no further ancestors can turn up and the walk
  // can end.
  size_t pending = 0;
  for (const auto& h : since) {
    if (auto ix = change_index(h); ix && !seen[*ix]) seen[*ix] = true, ++pending;
  }
  // Log order is causal: walk down from the end, marking ancestors, and stop at a change
  // that had seen everything before it.
  size_t floor = 0;
  for (size_t ci = n; ci-- > 0 && pending > 0;) {
    if (!seen[ci]) continue;
    --pending;
    if (sees_all_[ci]) {
      // Everything below is an ancestor but has not been marked, so the output scan must start
      // here. For a log of 0 to 5 and since = {4}: if 4 saw everything, the result is {5}. If 4
      // depends on 2 alone and 2 saw everything, the floor is 2 and the result is {3, 5}.
      floor = ci;
      break;
    }
    for (uint32_t dep : log_.head(static_cast<uint32_t>(ci)).deps) {
      if (!seen[dep]) seen[dep] = true, ++pending;
    }
  }
  std::vector<uint32_t> out;
  for (size_t ci = floor; ci < n; ++ci) {
    if (!seen[ci]) out.push_back(static_cast<uint32_t>(ci));
  }
  return out;
}

std::string Document::Impl::encode_changes(const std::vector<uint32_t>& indices) const {
  if (indices.empty()) return {};
  // Must live through the loop: encoding a change reads its deps' hashes, and this can supply them
  // all from one pass.
  WalkHashes walk(*this, indices.size());
  std::vector<std::string> bytes;
  bytes.reserve(indices.size());
  ChangeLog::Cursor cursor(log_);
  for (uint32_t ci : indices) {
    codec::Sink out(codec::append_to, &bytes.emplace_back());
    encode_logged(cursor.at(ci), out);
    out.flush();
  }
  return encode_chunk(bytes);
}

Result<std::vector<IncomingChange>> Document::Impl::decode_any(std::string_view bytes,
                                                               size_t* known_count) const {
  std::vector<IncomingChange> out;
  // Matches encode_changes, which writes no bytes for an empty list.
  if (bytes.empty()) return out;
  if (bytes_kind(bytes) == BytesKind::kDocument) {
    // A peer's whole document mostly repeats this one's history: it is read as history
    // alone (no second state), and only the changes this document lacks are decoded.
    // Those are checked op by op when they are applied here.
    CRDT_ASSIGN_OR_RETURN(auto doc, load_document(bytes, /*history_only=*/true));
    Impl& d = *doc;
    const std::vector<ChangeHash> theirs = d.all_hashes();
    ensure_indexed();
    // Both documents have their hashes at hand during the loop: change_to_raw needs theirs for the
    // deps, and the lookups use this one's.
    WalkHashes walk(*this, theirs.size()), walk_theirs(d, theirs);
    for (uint32_t ci = 0; ci < d.log_.size(); ++ci) {
      if (!known(theirs[ci])) {
        out.push_back({d.change_to_raw(ci), theirs[ci]});
      } else if (known_count) {
        // Adds to the caller's count without resetting it, and counts only for a whole document.
        // Known changes in a chunk are returned like the others and are skipped by apply_changes.
        ++*known_count;
      }
    }
    return out;
  }
  CRDT_ASSIGN_OR_RETURN(auto chunk, decode_chunk(bytes));
  for (std::string_view c : chunk) {
    CRDT_ASSIGN_OR_RETURN(auto raw, decode_change(c));
    // The hash is taken over the change's bytes as received, not over a new encoding of the
    // decoded value.
    out.push_back({std::move(raw), hash_bytes(c)});
  }
  return out;
}

}  // namespace crdt
