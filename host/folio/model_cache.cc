#include "host/folio/model_cache.h"

#include "host/folio/schema.h"

namespace folio::model::detail {
namespace {

using crdt::ObjType;

// The order list's entries; entries that are not text are skipped by readers.
std::vector<crdt::Value> order_ids(const crdt::Document& doc, const Model::RegionObjs& r) {
  return doc.list_values(r.order);
}

const std::string* id_of(const crdt::Value& v) {
  return v.is_scalar() && v.scalar().is_str() ? &v.scalar().as_str() : nullptr;
}

}  // namespace

std::optional<Block> read_block(const crdt::Document& doc, const Model::RegionObjs& r,
                                const std::string& id) {
  auto map = schema::obj_at(doc, r.blocks, id, ObjType::kMap);
  if (!map || schema::flag_at(doc, *map, schema::kTombstone)) return std::nullopt;
  Block b;
  b.id = id;
  b.kind = schema::str_at(doc, *map, schema::kKind);
  if (auto text = schema::obj_at(doc, *map, schema::kText, ObjType::kText)) {
    b.text = doc.text(*text);
    b.chars = doc.length(*text);
  }
  if (auto attrs = schema::obj_at(doc, *map, schema::kAttrs, ObjType::kMap)) {
    b.attrs = schema::read_attrs(doc, *attrs);
    if (auto style = b.attrs.text("style")) b.style = *style;
  }
  return b;
}

vorn::Result<BlockList> RegionCache::blocks(const crdt::Document& doc, const Model::RegionObjs& r,
                                            uint64_t ops_by_mut) {
  bool unchanged = valid_ && doc.pending_ops() == pending_ && doc.heads() == heads_;
  if (!unchanged) {
    if (valid_ && only_own_edits(doc, ops_by_mut)) {
      refresh_edited(doc, r);
      ++partial_rebuilds_;
    } else {
      rebuild(doc, r);
      ++full_rebuilds_;
    }
    remember_state(doc, ops_by_mut);
  }
  return BlockList(blocks_);
}

// Every op since the cache was built was staged through DocMut, so the notes
// name everything that changed.
bool RegionCache::only_own_edits(const crdt::Document& doc, uint64_t ops_by_mut) const {
  uint64_t ops = doc.pending_ops();
  for (const crdt::Change& c : doc.get_changes(heads_)) {
    if (c.actor != doc.actor()) return false;
    ops += c.num_ops;
  }
  return ops >= pending_ && ops - pending_ == ops_by_mut - ops_by_mut_;
}

void RegionCache::rebuild(const crdt::Document& doc, const Model::RegionObjs& r) {
  std::vector<crdt::Value> ids = order_ids(doc, r);
  blocks_ = std::make_shared<std::vector<Block>>();
  blocks_->reserve(ids.size());
  position_.clear();
  position_.reserve(ids.size());
  for (const crdt::Value& v : ids) {
    const std::string* id = id_of(v);
    if (id == nullptr || position_.count(*id)) continue;
    if (auto b = read_block(doc, r, *id)) {
      position_.emplace(*id, blocks_->size());
      blocks_->push_back(std::move(*b));
    }
  }
}

void RegionCache::refresh_edited(const crdt::Document& doc, const Model::RegionObjs& r) {
  if (!reordered_) {
    if (blocks_.use_count() > 1) blocks_ = std::make_shared<std::vector<Block>>(*blocks_);
    for (const std::string& id : edited_) {
      auto at = position_.find(id);
      if (at == position_.end()) continue;
      if (auto b = read_block(doc, r, id)) (*blocks_)[at->second] = std::move(*b);
    }
    return;
  }
  // Blocks still handed out stay as they were; unshared ones are moved over.
  std::shared_ptr<std::vector<Block>> old = std::move(blocks_);
  bool reuse = old.use_count() == 1;
  std::unordered_map<std::string, size_t> old_position = std::move(position_);
  blocks_ = std::make_shared<std::vector<Block>>();
  position_.clear();
  for (const crdt::Value& v : order_ids(doc, r)) {
    const std::string* id = id_of(v);
    if (id == nullptr || position_.count(*id)) continue;
    auto at = old_position.find(*id);
    std::optional<Block> b;
    if (at != old_position.end() && !edited_.count(*id)) {
      b = reuse ? std::move((*old)[at->second]) : (*old)[at->second];
    } else {
      b = read_block(doc, r, *id);
    }
    if (!b) continue;
    position_.emplace(*id, blocks_->size());
    blocks_->push_back(std::move(*b));
  }
}

void RegionCache::remember_state(const crdt::Document& doc, uint64_t ops_by_mut) {
  valid_ = true;
  heads_ = doc.heads();
  pending_ = doc.pending_ops();
  ops_by_mut_ = ops_by_mut;
  edited_.clear();
  reordered_ = false;
}

void RegionCache::build_elems(const crdt::Document& doc, const Model::RegionObjs& r) {
  elems_.clear();
  std::vector<crdt::ElemId> elems = doc.element_ids(r.order);
  std::vector<crdt::Value> values = doc.list_values(r.order);
  for (size_t i = 0; i < elems.size() && i < values.size(); ++i) {
    if (values[i].is_scalar() && values[i].scalar().is_str()) {
      elems_.emplace(values[i].scalar().as_str(), elems[i]);
    }
  }
}

std::optional<size_t> RegionCache::index_of(const crdt::Document& doc, const Model::RegionObjs& r,
                                            const std::string& block) {
  auto it = elems_.find(block);
  if (it == elems_.end()) {
    build_elems(doc, r);
    it = elems_.find(block);
    if (it == elems_.end()) return std::nullopt;
  }
  return doc.index_of(r.order, it->second);
}

void RegionCache::note_inserted(const crdt::Document& doc, const Model::RegionObjs& r,
                                const std::string& block, size_t index) {
  if (auto elem = doc.element_id_at(r.order, index)) elems_[block] = *elem;
  reordered_ = true;
}

}  // namespace folio::model::detail
