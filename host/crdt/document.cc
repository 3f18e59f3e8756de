/*
 * Connects the public Document calls for history, storage and merging to the state held in impl_.
 * Incoming bytes are told apart by their header, decoded into changes and handed to apply_changes,
 * and the calls that do this close the open transaction in between. Changes are addressed by their
 * index in log_, the order in which they were applied; save_point_ is such an index, marking how
 * far the incremental saves have got. Readers of recent edits walk the log from a given index and
 * then the staged ops.
 */
#include "host/crdt/document.h"

#include <algorithm>
#include <numeric>
#include <unordered_set>
#include <utility>

#include "host/crdt/doc_state.h"

namespace crdt {
namespace {

struct PairHash {
  size_t operator()(const std::pair<uint64_t, uint32_t>& p) const noexcept {
    // The multiplication spreads the first number before the two are combined. A plain exclusive
    // or would send (5, 5) and (6, 6) alike to 0.
    return std::hash<uint64_t>()(p.first * 0x9e3779b97f4a7c15ull ^ p.second);
  }
};

// Calls `visit` on every op of the changes from index `applied` on, then on the staged
// ops, in order; false as soon as `visit` is.
template <typename Visit>
bool visit_ops_after(const Document::Impl& d, size_t applied, Visit& visit) {
  ChangeLog::Cursor cursor(d.log_);
  std::vector<OpRec> ops;
  std::vector<uint64_t> preds;
  for (size_t ci = applied; ci < d.log_.size(); ++ci) {
    preds.clear();
    d.log_.ops(cursor.at(static_cast<uint32_t>(ci)), ops, preds);
    for (const OpRec& op : ops) {
      if (!visit(op)) return false;
    }
  }
  for (const OpRec& op : d.staged_) {
    if (!visit(op)) return false;
  }
  return true;
}

}  // namespace

BytesKind bytes_kind(std::string_view bytes) {
  // substr clamps to the length of the input, so bytes shorter than the header simply compare
  // unequal. Just the header is looked at; the rest may still fail to decode.
  if (bytes.substr(0, kDocMagic.size()) == kDocMagic) return BytesKind::kDocument;
  if (bytes.substr(0, kChunkMagic.size()) == kChunkMagic) return BytesKind::kChanges;
  return BytesKind::kUnknown;
}

Document::Document() : impl_(std::make_unique<Impl>()) {}
Document::~Document() = default;
Document::Document(const Document& other) : impl_(std::make_unique<Impl>(*other.impl_)) {
  // Copying the state copies the shared pointer too. Both documents start at the same revision and
  // then count on separately, so a shared slot could match a revision number reached with
  // different content.
  impl_->derived_.reset();
}
Document& Document::operator=(const Document& other) {
  if (this != &other) {
    // The new state is complete before the old one is released, so an exception while copying
    // leaves this document as it was.
    impl_ = std::make_unique<Impl>(*other.impl_);
    impl_->derived_.reset();
  }
  return *this;
}
// Moving leaves the source with a null impl_, so it may only be destroyed or assigned to
// afterwards.
Document::Document(Document&& other) noexcept = default;
Document& Document::operator=(Document&& other) noexcept = default;

Result<Document> Document::load(std::string_view bytes) {
  Document doc;
  if (bytes_kind(bytes) == BytesKind::kDocument) {
    CRDT_ASSIGN_OR_RETURN(auto impl, Impl::load_document(bytes));
    doc.impl_ = std::move(impl);
    return doc;
  }
  if (bytes_kind(bytes) != BytesKind::kChanges) return Error("not document or change bytes");
  CRDT_TRY(doc.apply_incremental(bytes));
  // The loaded changes count as saved already; otherwise the next save_incremental would write
  // them all out again.
  doc.impl_->save_point_ = doc.impl_->log_.size();
  return doc;
}

const ActorId& Document::actor() const { return impl_->actor_; }

Status Document::set_actor(ActorId actor) {
  if (actor.empty() || actor.bytes().size() > ActorId::kMaxBytes) {
    return Error("actor id must be 1 to 128 bytes");
  }
  // An actor already in the table takes no new entry, so it is accepted even when the table is
  // full.
  if (!impl_->find_actor(actor) && impl_->actors_.size() >= kMaxActors) {
    return Error("too many actors");
  }
  // The staged ops carry ids made with the old actor index, so they must become a change of that
  // actor before the index moves. The checks above come first, so a rejected id leaves the
  // transaction open.
  impl_->commit(0, std::nullopt);
  impl_->actor_index_ = impl_->intern_actor(actor);
  impl_->actor_ = std::move(actor);
  return {};
}

std::vector<ChangeHash> Document::heads() const {
  std::vector<ChangeHash> out;
  for (uint32_t h : impl_->heads_) out.push_back(impl_->hash_of(h));
  // The indices reflect the order of arrival, which differs between replicas. Sorting by hash lets
  // equal histories compare equal, as same_state needs.
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<Change> Document::get_changes(const std::vector<ChangeHash>& since) const {
  std::vector<Change> out;
  const std::vector<uint32_t> indices = impl_->changes_since(since);
  WalkHashes walk(*impl_, indices.size());
  ChangeLog::Cursor cursor(impl_->log_);
  for (uint32_t ci : indices) {
    out.push_back(impl_->change_meta(cursor.at(ci), ci));
  }
  return out;
}

std::optional<Change> Document::get_change_by_hash(const ChangeHash& hash) const {
  auto ci = impl_->change_index(hash);
  if (!ci) return std::nullopt;
  return impl_->change_meta(impl_->log_.head(*ci), *ci);
}

std::vector<ChangeHash> Document::get_missing_deps(const std::vector<ChangeHash>& heads) const {
  impl_->ensure_indexed();
  std::vector<ChangeHash> out;
  std::unordered_set<ChangeHash> queued;
  for (const auto& q : impl_->queue_) queued.insert(q.hash);
  // A queued change has arrived, so what waits for it does not make it missing. If B needs A and C
  // needs B, and both are queued, only A is reported.
  auto known = [&](const ChangeHash& h) { return impl_->known(h) || queued.count(h); };
  for (const auto& q : impl_->queue_) {
    for (const auto& d : q.change.deps) {
      if (!known(d)) out.push_back(d);
    }
  }
  for (const auto& h : heads) {
    // Here being queued is not enough: a requested head that still waits for its dependencies is
    // listed as well.
    if (!impl_->known(h)) out.push_back(h);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

size_t Document::change_count() const { return impl_->log_.size(); }
size_t Document::queued_count() const { return impl_->queue_.size(); }

void Document::for_each_change(
    const std::function<void(uint32_t, int64_t, std::span<const uint32_t>)>& visit) const {
  ChangeLog::Cursor cursor(impl_->log_);
  const auto n = static_cast<uint32_t>(impl_->log_.size());
  for (uint32_t ci = 0; ci < n; ++ci) {
    const ChangeHead& head = cursor.at(ci);
    // The dependencies are a view into the header the cursor is at, so a visitor that wants to
    // keep them must copy them.
    visit(ci, head.time, head.deps);
  }
}

ChangeHash Document::change_hash(uint32_t index) const { return impl_->hash_of(index); }

std::vector<Change> Document::changes_at(const std::vector<uint32_t>& indices) const {
  std::vector<uint32_t> by_index(indices.size());
  std::iota(by_index.begin(), by_index.end(), 0u);
  // The log is read in ascending order while each result goes to the slot of its request. For
  // indices {7, 2}, change 2 is read first and stored in out[1], then change 7 in out[0].
  std::sort(by_index.begin(), by_index.end(),
            [&](uint32_t a, uint32_t b) { return indices[a] < indices[b]; });
  std::vector<Change> out(indices.size());
  WalkHashes walk(*impl_, indices.size());
  ChangeLog::Cursor cursor(impl_->log_);
  for (uint32_t k : by_index) out[k] = impl_->change_meta(cursor.at(indices[k]), indices[k]);
  return out;
}

std::string Document::save() {
  impl_->commit(0, std::nullopt);
  impl_->save_point_ = impl_->log_.size();
  return impl_->save_document();
}

std::string Document::save_incremental() {
  impl_->commit(0, std::nullopt);
  std::vector<uint32_t> fresh;
  // With the save point at 4 and 7 changes in the log, this takes 4, 5 and 6 and moves the point
  // to 7. Application order puts dependencies ahead of the changes that need them.
  for (size_t ci = impl_->save_point_; ci < impl_->log_.size(); ++ci) {
    fresh.push_back(static_cast<uint32_t>(ci));
  }
  impl_->save_point_ = impl_->log_.size();
  return impl_->encode_changes(fresh);
}

void Document::reset_save_point() {
  impl_->commit(0, std::nullopt);
  impl_->save_point_ = impl_->log_.size();
}

std::string Document::save_after(const std::vector<ChangeHash>& heads) const {
  return impl_->encode_changes(impl_->changes_since(heads));
}

Result<size_t> Document::apply_incremental(std::string_view bytes) {
  // Decoding comes before the commit, so bytes that cannot be decoded leave the open transaction
  // untouched. A change refused later, by apply_changes, finds the staged ops already committed.
  CRDT_ASSIGN_OR_RETURN(auto incoming, impl_->decode_any(bytes));
  impl_->commit(0, std::nullopt);
  return impl_->apply_changes(std::move(incoming));
}

Result<size_t> Document::merge_document(std::string_view bytes) {
  if (bytes_kind(bytes) != BytesKind::kDocument) return Error("not document bytes");
  size_t shared = 0;
  CRDT_ASSIGN_OR_RETURN(auto incoming, impl_->decode_any(bytes, &shared));
  // A document without committed changes has no history to share and accepts any document. Staged
  // ops do not count here, as they are not yet in the log.
  if (shared == 0 && impl_->change_count() > 0) {
    return Error("the document shares no history with this one");
  }
  impl_->commit(0, std::nullopt);
  return impl_->apply_changes(std::move(incoming));
}

Result<bool> Document::would_apply(std::string_view bytes) const {
  CRDT_ASSIGN_OR_RETURN(auto incoming, impl_->decode_any(bytes));
  impl_->ensure_indexed();
  std::unordered_map<ChangeHash, bool> in_bytes;
  // All hashes are gathered before any dependency is checked, so the order of the changes within
  // the bytes does not matter.
  for (const auto& in : incoming) in_bytes[in.hash] = true;
  for (const auto& in : incoming) {
    for (const auto& d : in.change.deps) {
      if (!impl_->known(d) && !in_bytes.count(d)) return false;
    }
  }
  return true;
}

Status Document::merge(const Document& other) {
  const Impl& o = *other.impl_;
  const std::vector<ChangeHash> theirs = o.all_hashes();
  impl_->commit(0, std::nullopt);
  impl_->ensure_indexed();
  std::vector<IncomingChange> incoming;
  {
    WalkHashes walk(*impl_, theirs.size()), walk_theirs(o, theirs);
    // Only the log of `other` is walked, so its staged ops and queued changes are not taken over.
    // Its order of application puts dependencies first.
    for (uint32_t ci = 0; ci < o.log_.size(); ++ci) {
      if (!impl_->known(theirs[ci])) incoming.push_back({o.change_to_raw(ci), theirs[ci]});
    }
  }
  CRDT_TRY(impl_->apply_changes(std::move(incoming)));
  return {};
}

Document Document::fork() {
  // Without this, set_actor on the copy would close the copied ops at time 0 while this document
  // could later close the same ops with another time or message, giving two different changes with
  // one actor and sequence number.
  impl_->commit(0, std::nullopt);
  Document copy(*this);
  (void)copy.set_actor(ActorId::random());
  return copy;
}

uint64_t Document::revision() const { return impl_->revision_; }

std::optional<std::vector<Place>> Document::edits_after(size_t applied, size_t limit) const {
  const Impl& d = *impl_;
  std::unordered_set<uint64_t> objs;                                   // list, text, marks
  std::unordered_set<std::pair<uint64_t, uint32_t>, PairHash> writes;  // map keys
  std::vector<Place> out;
  auto visit = [&](const OpRec& op) {
    const bool map =
        op.kind == OpKind::kMapPut || op.kind == OpKind::kMapMake || op.kind == OpKind::kMapDelete;
    // Map writes count per key, all others per object: three puts to one key and five inserts into
    // one text make two entries.
    const bool fresh = map ? writes.emplace(op.obj, op.key).second : objs.insert(op.obj).second;
    if (!fresh) return true;
    // Tested only when a new entry is due, so exactly `limit` entries still succeed and repeated
    // writes never cause a failure.
    if (out.size() == limit) return false;
    ObjId obj = op.obj == 0 ? ObjId::root() : ObjId(d.public_id(op.obj));
    out.push_back({std::move(obj),
                   map ? std::optional<std::string>(std::string(d.keys_[op.key])) : std::nullopt});
    return true;
  };
  if (!visit_ops_after(d, applied, visit)) return std::nullopt;
  return out;
}

std::optional<Document::ListEdits> Document::list_edits_after(const ObjId& obj, size_t applied,
                                                              size_t limit) const {
  const Impl& d = *impl_;
  auto ix = d.obj_index(obj);
  if (!ix || d.objs_[*ix].type != ObjType::kList) return std::nullopt;
  const uint64_t list = d.objs_[*ix].id;
  std::unordered_set<uint64_t> seen[3];
  std::vector<uint64_t> found[3];  // inserted, removed, overwritten
  size_t total = 0;
  auto visit = [&](const OpRec& op) {
    if (op.obj != list) return true;
    int k;
    uint64_t elem = op.elem;
    switch (op.kind) {
      case OpKind::kListInsert:
      case OpKind::kListInsertMake:
        // An inserted element takes the id of the op that made it; op.elem names the element it
        // was placed after.
        k = 0, elem = op.id;
        break;
      case OpKind::kListDelete:
        k = 1;
        break;
      case OpKind::kListPut:
      case OpKind::kListMake:
        k = 2;
        break;
      default:
        return true;
    }
    // Each kind has its own set, so an element inserted and then overwritten appears in both lists
    // and counts twice towards the limit.
    if (!seen[k].insert(elem).second) return true;
    if (++total > limit) return false;
    found[k].push_back(elem);
    return true;
  };
  if (!visit_ops_after(d, applied, visit)) return std::nullopt;
  ListEdits out;
  std::vector<ElemId>* lists[3] = {&out.inserted, &out.removed, &out.overwritten};
  for (int k = 0; k < 3; ++k) {
    lists[k]->reserve(found[k].size());
    for (uint64_t id : found[k]) lists[k]->push_back(d.public_id(id));
  }
  return out;
}

std::optional<Place> Document::parent_of(const ObjId& obj) const {
  const Impl& d = *impl_;
  auto ix = d.obj_index(obj);
  // Index 0 is the root, which has no parent.
  if (!ix || *ix == 0) return std::nullopt;
  const ObjState& o = d.objs_[*ix];
  // `parent` is an index into objs_, not an op id, so the id is looked up there. The root has no
  // op id to convert and is named directly.
  ObjId parent = o.parent == 0 ? ObjId::root() : ObjId(d.public_id(d.objs_[o.parent].id));
  if (o.parent_key == kNoParentKey) return Place{std::move(parent), std::nullopt};
  return Place{std::move(parent), std::string(d.keys_[o.parent_key])};
}

// The slot can be filled through a const Document, because constness does not extend to what impl_
// points to.
std::shared_ptr<DerivedData>& Document::derived() const { return impl_->derived_; }

bool same_state(const Document& a, const Document& b) {
  // Heads cover committed changes only, while the dump also shows staged writes, so an uncommitted
  // visible edit makes two documents differ. The dump is built only when the heads agree.
  return a.heads() == b.heads() && a.debug_dump() == b.debug_dump();
}

}  // namespace crdt
