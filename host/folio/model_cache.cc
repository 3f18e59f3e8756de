#include "host/folio/model_cache.h"

#include <algorithm>
#include <unordered_set>

#include "host/folio/schema.h"

namespace folio::model::detail {
namespace {

using crdt::ObjType;

constexpr uint32_t kNoIndex = UINT32_MAX;

// Room for `n` blocks and a few more: the listing of a large document is not moved to a
// new array (holding it twice for a moment) each time a block is added.
size_t with_room(size_t n) { return n + n / 32 + 16; }

// Room for `n` entries in one of the per-block arrays, grown to fit as the listing is:
// doubling would add a few bytes per block for each block added.
template <class T>
void fit(std::vector<T>& v, size_t n) {
  if (v.capacity() < n) v.reserve(with_room(n));
}

// Drops the entries at `removed` (ascending, distinct), keeping the order of the rest.
// Plain moves over the vector alone, which is most of what a structural change costs.
template <class T>
void close_gaps(std::vector<T>& v, const std::vector<size_t>& removed) {
  size_t write = removed.front();
  size_t next = 0;
  for (size_t read = write; read < v.size(); ++read) {
    if (next < removed.size() && removed[next] == read) {
      ++next;
      continue;
    }
    if (write != read) v[write] = std::move(v[read]);
    ++write;
  }
  v.resize(write);
}

// Grows `v` by `at.size()` entries, moving the others so that the indices `at`
// (ascending, distinct, of the grown vector) are free to be filled.
template <class T>
void open_gaps(std::vector<T>& v, const std::vector<size_t>& at) {
  size_t from = v.size();
  v.resize(v.size() + at.size());
  size_t next = at.size();
  for (size_t to = v.size(); to-- > at.front();) {
    if (next > 0 && at[next - 1] == to) {
      --next;
      continue;
    }
    v[to] = std::move(v[--from]);
  }
}

// The order list's entries; entries that are not text (null) are skipped by readers.
std::vector<std::optional<std::string_view>> order_ids(const crdt::Document& doc,
                                                       const Model::RegionObjs& r) {
  return doc.list_string_views(r.order);
}

// Whether entry `index` of the order list names `block` (a peer may have overwritten an
// entry with another id).
bool lists_at(const crdt::Document& doc, const Model::RegionObjs& r, size_t index,
              std::string_view block) {
  auto listed = doc.get(r.order, index);
  return listed && listed->is_scalar() && listed->scalar().is_str() &&
         listed->scalar().as_str() == block;
}

}  // namespace

std::optional<Block> read_block(const crdt::Document& doc, const Model::RegionObjs& r,
                                std::string_view id) {
  auto map = schema::obj_at(doc, r.blocks, id, ObjType::kMap);
  if (!map || schema::flag_at(doc, *map, schema::kTombstone)) return std::nullopt;
  Block b;
  b.id = std::string(id);
  b.kind = schema::str_at(doc, *map, schema::kKind);
  if (auto text = schema::obj_at(doc, *map, schema::kText, ObjType::kText)) {
    b.text = doc.text(*text);
    b.chars = doc.length(*text);
  }
  if (auto attrs = schema::obj_at(doc, *map, schema::kAttrs, ObjType::kMap)) {
    b.attrs = schema::read_attrs(doc, *attrs);
  }
  return b;
}

vorn::Result<BlockList> RegionCache::blocks(const crdt::Document& doc, const Model::RegionObjs& r,
                                            std::weak_ptr<const BlockIndex> index) {
  const bool same_doc = valid_ && owner_ == &doc.derived();
  if (same_doc && doc.revision() == revision_) return BlockList(blocks_, std::move(index));
  if (same_doc && note_writes(doc, r)) {
    refresh_edited(doc, r);
    ++partial_rebuilds_;
  } else {
    rebuild(doc, r);
    ++full_rebuilds_;
  }
  remember_state(doc);
  return BlockList(blocks_, std::move(index));
}

std::optional<size_t> RegionCache::position_in(const std::vector<Block>& blocks,
                                               std::string_view id, bool& known) const {
  known = false;
  if (!valid_ || &blocks != blocks_.get()) return std::nullopt;
  known = true;
  return position(id);
}

bool RegionCache::note_writes(const crdt::Document& doc, const Model::RegionObjs& r) {
  if (staged_overflow_) return false;
  // Past this many writes reading the region whole is as cheap as sorting them out.
  const size_t limit = std::max<size_t>(64, blocks_->size() / 8);
  auto writes = doc.edits_after(applied_, limit);
  if (!writes) return false;
  for (const crdt::Place& place : *writes) {
    if (!note_write(doc, r, place)) return false;
  }
  for (const crdt::Place& place : staged_) {
    if (!note_write(doc, r, place)) return false;
  }
  return true;
}

// Follows the written object up to the region: a write under the blocks map
// touches the block of that key; one on the order list moves blocks. Writes
// elsewhere (other regions, comments, history) leave the region as it was.
bool RegionCache::note_write(const crdt::Document& doc, const Model::RegionObjs& r,
                             crdt::Place place) {
  constexpr int kMaxDepth = 16;  // block content lies two levels below the blocks map
  for (int depth = 0; depth < kMaxDepth; ++depth) {
    if (place.obj == r.order) {
      reordered_ = true;
      return true;
    }
    if (place.obj == r.blocks) {
      if (place.key) edited_.insert(*place.key);
      return true;
    }
    // A write straight to the region map or to a region key replaces the region's objects.
    if (place.obj == r.region) return depth > 0;
    if (place.obj.is_root()) return depth > 0 || !place.key || !schema::is_region_key(*place.key);
    auto parent = doc.parent_of(place.obj);
    if (!parent) return true;  // created by staged ops since rolled back
    place = std::move(*parent);
  }
  return true;
}

void RegionCache::rebuild(const crdt::Document& doc, const Model::RegionObjs& r) {
  std::vector<std::optional<std::string_view>> ids = order_ids(doc, r);
  blocks_ = std::make_shared<std::vector<Block>>();
  blocks_->reserve(with_room(ids.size()));
  slots_.clear();
  slots_.reserve(ids.size());
  slot_of_.clear();
  index_of_slot_.clear();
  slot_of_.reserve(ids.size());
  index_of_slot_.reserve(ids.size());
  free_slots_.clear();
  for (const std::optional<std::string_view>& id : ids) {
    if (!id || slot_of_id(*id)) continue;
    if (auto b = read_block(doc, r, *id)) {
      slots_.insert(*id, static_cast<uint32_t>(blocks_->size()));
      slot_of_.push_back(static_cast<uint32_t>(blocks_->size()));
      index_of_slot_.push_back(static_cast<uint32_t>(blocks_->size()));
      blocks_->push_back(std::move(*b));
    }
  }
  // Listed now, so that the first order change after a load is patched rather than
  // walked: the walk would hold a second list of every block at the agent's peak.
  note_listing(doc, r);
}

// A slot's id is that of its block in the listing; a slot without a place yet has none.
std::optional<uint32_t> RegionCache::slot_of_id(std::string_view block) const {
  return slots_.find(block, [this](uint32_t slot) -> std::optional<std::string_view> {
    const size_t at = index_of_slot_[slot];
    if (at >= blocks_->size()) return std::nullopt;
    return (*blocks_)[at].id;
  });
}

std::optional<size_t> RegionCache::position(std::string_view block) const {
  auto slot = slot_of_id(block);
  if (!slot) return std::nullopt;
  return index_of_slot_[*slot];
}

// A slot for a block not yet indexed; its index is set once the walk is done.
uint32_t RegionCache::take_slot(std::string_view block) {
  uint32_t slot;
  if (!free_slots_.empty()) {
    slot = free_slots_.back();
    free_slots_.pop_back();
  } else {
    slot = static_cast<uint32_t>(index_of_slot_.size());
    fit(index_of_slot_, index_of_slot_.size() + 1);
    index_of_slot_.push_back(kNoIndex);
  }
  slots_.insert(block, slot);
  return slot;
}

void RegionCache::refresh_edited(const crdt::Document& doc, const Model::RegionObjs& r) {
  // A block that appears or disappears without a write to the order list (a
  // tombstone, a map for an id already listed) needs the order walked again.
  for (const std::string& id : edited_) {
    if (reordered_) break;
    reordered_ = !position(id);
  }
  if (reordered_) {
    if (patch_order(doc, r)) {
      ++order_deltas_;
      return;
    }
    return walk_order(doc, r);
  }
  writable_blocks(0);
  for (const std::string& id : edited_) {
    auto b = read_block(doc, r, id);
    if (!b) return walk_order(doc, r);
    (*blocks_)[*position(id)] = std::move(*b);
  }
}

// Growth is sized to fit: doubling a listing of 100k blocks would hold it three times
// over for a moment, which is the agent's peak memory.
std::vector<Block>& RegionCache::writable_blocks(size_t more) {
  const size_t needed = blocks_->size() + more;
  if (blocks_.use_count() > 1) {
    auto copy = std::make_shared<std::vector<Block>>();
    ++listing_copies_;
    copy->reserve(with_room(needed));
    copy->insert(copy->end(), blocks_->begin(), blocks_->end());
    blocks_ = std::move(copy);
  } else if (blocks_->capacity() < needed) {
    blocks_->reserve(with_room(needed));
  }
  return *blocks_;
}

// Lists the blocks in order again, reading only edited or unknown ones. Blocks
// that kept their order are matched in place against the old list, so only ids
// that moved or are new are looked up.
void RegionCache::walk_order(const crdt::Document& doc, const Model::RegionObjs& r) {
  // Blocks still handed out stay as they were; unshared ones are moved over. The old
  // listing stays the cache's until the walk is done: the slots' ids are read from it.
  const std::shared_ptr<std::vector<Block>> old = blocks_;
  const bool reuse = old.use_count() == 2;
  if (!reuse) ++listing_copies_;
  std::vector<uint32_t> old_slots = std::move(slot_of_);
  std::vector<char> placed(old->size(), 0);  // by old index
  std::unordered_set<std::string_view> placed_new;
  const std::vector<std::optional<std::string_view>> ids = order_ids(doc, r);
  auto fresh = std::make_shared<std::vector<Block>>();
  fresh->reserve(with_room(ids.size()));
  slot_of_.clear();
  slot_of_.reserve(ids.size());
  size_t next = 0;  // the old index expected next when nothing moved
  for (const std::optional<std::string_view>& id : ids) {
    if (!id) continue;
    std::optional<size_t> from;
    if (next < old->size() && !placed[next] && (*old)[next].id == *id) {
      from = next;
    } else if (auto at = position(*id); at && *at < old->size()) {
      from = at;
    }
    if (from ? placed[*from] != 0 : placed_new.count(*id) > 0) continue;
    std::optional<Block> b;
    if (from && (edited_.empty() || !edited_.count(std::string(*id)))) {
      if (reuse) {
        b = std::move((*old)[*from]);
        (*old)[*from].id = std::move(b->id);  // names its slot until the walk is done
      } else {
        b = (*old)[*from];
      }
    } else {
      b = read_block(doc, r, *id);
    }
    if (!b) continue;
    if (from) {
      placed[*from] = 1;
      next = *from + 1;
      slot_of_.push_back(old_slots[*from]);
    } else {
      placed_new.insert(*id);
      slot_of_.push_back(take_slot(*id));
    }
    fresh->push_back(std::move(*b));
  }
  // Ids no longer listed leave the index.
  for (size_t i = 0; i < placed.size(); ++i) {
    if (placed[i]) continue;
    index_of_slot_[old_slots[i]] = kNoIndex;
    free_slots_.push_back(old_slots[i]);
    slots_.erase(old_slots[i]);
  }
  if (reuse) {
    for (size_t j = 0; j < slot_of_.size(); ++j) {
      const size_t at = index_of_slot_[slot_of_[j]];
      if (at < old->size()) (*fresh)[j].id = std::move((*old)[at].id);
    }
  }
  blocks_ = std::move(fresh);
  for (size_t j = 0; j < slot_of_.size(); ++j)
    index_of_slot_[slot_of_[j]] = static_cast<uint32_t>(j);
  note_listing(doc, r);
}

// After a walk: whether the order list lists exactly the blocks, and if so the
// element of each block's entry.
void RegionCache::note_listing(const crdt::Document& doc, const Model::RegionObjs& r) {
  exact_listing_ = !doc.has_pending() && doc.length(r.order) == blocks_->size();
  elem_of_slot_.clear();
  elem_actors_.clear();
  actor_index_.clear();
  if (!exact_listing_) return;
  // Visited rather than listed: a list of every id would be the largest thing held
  // while a large document is first read.
  elem_of_slot_.resize(index_of_slot_.size());
  size_t j = 0;
  doc.for_each_element_id(r.order, [&](uint64_t counter, const crdt::ActorId& actor) {
    if (j < slot_of_.size()) elem_of_slot_[slot_of_[j]] = compact(counter, actor);
    ++j;
  });
  if (j != blocks_->size()) {
    exact_listing_ = false;
    elem_of_slot_.clear();
  }
}

RegionCache::Elem RegionCache::compact(uint64_t counter, const crdt::ActorId& actor) {
  auto [it, added] =
      actor_index_.try_emplace(actor.bytes(), static_cast<uint32_t>(elem_actors_.size()));
  if (added) elem_actors_.push_back(actor);
  return {static_cast<uint32_t>(counter), static_cast<uint32_t>(counter >> 32), it->second};
}

// A slot whose element was never noted reads as no element (counter 0).
crdt::ElemId RegionCache::expand(const Elem& elem) const {
  if (elem.actor >= elem_actors_.size()) return {};
  return {elem.counter(), elem_actors_[elem.actor]};
}

bool RegionCache::same_elem(const Elem& listed, const crdt::ElemId& elem) const {
  return listed.counter() == elem.counter && listed.actor < elem_actors_.size() &&
         elem_actors_[listed.actor] == elem.actor;
}

// Applies the order changes since the last read as a difference: the store names the
// elements they inserted and deleted. A block leaves when the element it was listed at
// is gone. Anything unexpected (an id listed twice, a dead or unreadable entry, an
// overwritten entry, a length that does not add up) is left to the walk before the list
// is touched.
bool RegionCache::patch_order(const crdt::Document& doc, const Model::RegionObjs& r) {
  if (!patchable_ || doc.has_pending()) return false;
  const size_t limit = std::max<size_t>(256, blocks_->size() / 4);
  const auto edits = doc.list_edits_after(r.order, applied_, limit);
  if (!edits || !edits->overwritten.empty()) return false;
  struct Added {
    size_t index;
    crdt::ElemId elem;
    Block block;
  };
  std::vector<Added> added;
  std::unordered_set<std::string> added_ids;
  for (const crdt::ElemId& elem : edits->inserted) {
    auto at = doc.index_of(r.order, elem);
    if (!at) continue;  // deleted again since
    auto listed = doc.get(r.order, *at);
    if (!listed || !listed->is_scalar() || !listed->scalar().is_str()) return false;
    const std::string& id = listed->scalar().as_str();
    auto block = read_block(doc, r, id);
    if (!block || !added_ids.insert(id).second) return false;
    added.push_back({*at, elem, std::move(*block)});
  }
  std::sort(added.begin(), added.end(),
            [](const Added& a, const Added& b) { return a.index < b.index; });

  // Known blocks that were written or listed anew: gone from their element, or still
  // there (then live, and listed once).
  std::vector<size_t> removed;  // old indices
  std::unordered_set<crdt::ElemId> accounted(edits->inserted.begin(), edits->inserted.end());
  std::vector<std::pair<size_t, Block>> rewritten;
  auto check = [&](const std::string& id) {
    auto at = position(id);
    if (!at) return true;
    crdt::ElemId elem = expand(elem_of_slot_[slot_of_[*at]]);
    if (!doc.index_of(r.order, elem)) {
      removed.push_back(*at);
      accounted.insert(std::move(elem));
      return true;
    }
    if (added_ids.count(id)) return false;
    auto block = read_block(doc, r, id);
    if (!block) return false;
    rewritten.emplace_back(*at, std::move(*block));
    return true;
  };
  for (const std::string& id : edited_) {
    if (!check(id)) return false;
  }
  for (const Added& a : added) {
    if (!edited_.count(a.block.id) && !check(a.block.id)) return false;
  }
  // Deleted elements whose block was neither written nor listed anew (an entry dropped
  // from the list alone): found by their element among the listed ones.
  std::vector<const crdt::ElemId*> unclaimed;
  for (const crdt::ElemId& elem : edits->removed) {
    // (A delete that a concurrent put outlived leaves the entry in place.)
    if (!accounted.count(elem) && !doc.index_of(r.order, elem)) unclaimed.push_back(&elem);
  }
  if (!unclaimed.empty()) claim_removed(unclaimed, removed);
  std::sort(removed.begin(), removed.end());
  removed.erase(std::unique(removed.begin(), removed.end()), removed.end());
  const size_t kept = blocks_->size() - removed.size();
  if (kept + added.size() != doc.length(r.order)) return false;
  for (const Added& a : added) {
    if (a.index >= kept + added.size()) return false;
  }

  std::vector<Block>& list = writable_blocks(added.size());
  for (auto& [at, block] : rewritten) list[at] = std::move(block);
  size_t first = list.size();
  // Close the gaps of the removed blocks...
  if (!removed.empty()) {
    first = removed.front();
    for (size_t at : removed) {
      const uint32_t slot = slot_of_[at];
      index_of_slot_[slot] = kNoIndex;
      free_slots_.push_back(slot);
      elems_.erase(list[at].id);
      slots_.erase(slot);
    }
    close_gaps(list, removed);
    close_gaps(slot_of_, removed);
  }
  // ...then open one at each inserted element's index.
  if (!added.empty()) {
    std::vector<size_t> at;
    for (const Added& a : added) at.push_back(a.index);
    first = std::min(first, at.front());
    open_gaps(list, at);
    fit(slot_of_, slot_of_.size() + at.size());
    open_gaps(slot_of_, at);
    for (Added& a : added) {
      const uint32_t slot = take_slot(a.block.id);
      if (elem_of_slot_.size() < index_of_slot_.size()) {
        fit(elem_of_slot_, index_of_slot_.size());
        elem_of_slot_.resize(index_of_slot_.size());
      }
      elem_of_slot_[slot] = compact(a.elem);
      list[a.index] = std::move(a.block);
      slot_of_[a.index] = slot;
    }
  }
  for (size_t j = first; j < list.size(); ++j)
    index_of_slot_[slot_of_[j]] = static_cast<uint32_t>(j);
  return true;
}

// The listed blocks at `elems`, by a pass over the listing's elements that compares
// counters first: a few loads per block, and only for entries dropped without a trace.
void RegionCache::claim_removed(const std::vector<const crdt::ElemId*>& elems,
                                std::vector<size_t>& removed) const {
  for (size_t j = 0; j < slot_of_.size(); ++j) {
    const Elem& listed = elem_of_slot_[slot_of_[j]];
    for (const crdt::ElemId* elem : elems) {
      if (same_elem(listed, *elem)) removed.push_back(j);
    }
  }
}

void RegionCache::remember_state(const crdt::Document& doc) {
  // The next patch starts from the changes applied after this read.
  patchable_ = exact_listing_ && !doc.has_pending();
  valid_ = true;
  owner_ = &doc.derived();
  revision_ = doc.revision();
  applied_ = doc.change_count();
  staged_.clear();
  staged_overflow_ = false;
  if (doc.has_pending()) {
    auto staged = doc.edits_after(applied_, std::max<size_t>(64, blocks_->size() / 8));
    staged_overflow_ = !staged;
    if (staged) staged_ = std::move(*staged);
  }
  edited_.clear();
  reordered_ = false;
}

std::optional<size_t> RegionCache::index_of(const crdt::Document& doc, const Model::RegionObjs& r,
                                            const std::string& block) {
  auto it = elems_.find(block);
  if (it != elems_.end()) {
    auto index = doc.index_of(r.order, it->second);
    if (index && lists_at(doc, r, *index, block)) return index;
  }
  // Unknown (a peer inserted it), or its element was deleted since (a peer moved it).
  // Where the order list holds no dead or repeated ids, the block's place among the
  // materialized blocks is its place in the list: try that before listing everything.
  if (auto at = position(block); at && lists_at(doc, r, *at, block)) {
    if (auto elem = doc.element_id_at(r.order, *at)) {
      elems_[block] = *elem;
      return at;
    }
  }
  // Otherwise its first entry, found by a walk: only the element of that one block is
  // kept, not a second copy of every id.
  const std::vector<std::optional<std::string_view>> ids = order_ids(doc, r);
  for (size_t i = 0; i < ids.size(); ++i) {
    if (!ids[i] || *ids[i] != block) continue;
    if (auto elem = doc.element_id_at(r.order, i)) elems_[block] = *elem;
    return i;
  }
  elems_.erase(block);
  return std::nullopt;
}

void RegionCache::note_inserted(const crdt::Document& doc, const Model::RegionObjs& r,
                                const std::string& block, size_t index) {
  if (auto elem = doc.element_id_at(r.order, index)) elems_[block] = *elem;
  reordered_ = true;
}

}  // namespace folio::model::detail
