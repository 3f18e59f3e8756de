// The per-handle cache behind materialize and block positioning (internal to folio).
//
// Materialized blocks are kept with the heads they were read at and reused
// while the document is unchanged; blocks that DocMut reports as edited are
// read again alone, and anything else (a remote change, an edit made around
// the model) rebuilds the region. The order-list element of every block id is
// kept so a block's position is found in O(log n).
#pragma once

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "host/folio/model.h"

namespace folio::model::detail {

class RegionCache {
 public:
  // `ops_by_mut` counts every op DocMut has staged on this handle so far.
  vorn::Result<BlockList> blocks(const crdt::Document& doc, const Model::RegionObjs& r,
                                 uint64_t ops_by_mut);

  // Current index of `block` in the order list, or nullopt when it is not there.
  std::optional<size_t> index_of(const crdt::Document& doc, const Model::RegionObjs& r,
                                 const std::string& block);
  void note_inserted(const crdt::Document& doc, const Model::RegionObjs& r,
                     const std::string& block, size_t index);

  // Edits made through DocMut: a block's content, or the order of blocks.
  void note_edited(const std::string& block) { edited_.insert(block); }
  void note_reordered() { reordered_ = true; }

  size_t full_rebuilds() const { return full_rebuilds_; }
  size_t partial_rebuilds() const { return partial_rebuilds_; }

 private:
  bool only_own_edits(const crdt::Document& doc, uint64_t ops_by_mut) const;
  void rebuild(const crdt::Document& doc, const Model::RegionObjs& r);
  void refresh_edited(const crdt::Document& doc, const Model::RegionObjs& r);
  void remember_state(const crdt::Document& doc, uint64_t ops_by_mut);
  void build_elems(const crdt::Document& doc, const Model::RegionObjs& r);

  bool valid_ = false;
  std::vector<crdt::ChangeHash> heads_;
  size_t pending_ = 0;
  uint64_t ops_by_mut_ = 0;
  // Shared with the BlockLists handed out; copied before a change while shared.
  std::shared_ptr<std::vector<Block>> blocks_ = std::make_shared<std::vector<Block>>();
  std::unordered_map<std::string, size_t> position_;  // block id -> index in blocks_
  std::unordered_set<std::string> edited_;
  bool reordered_ = false;
  std::unordered_map<std::string, crdt::ElemId> elems_;
  size_t full_rebuilds_ = 0, partial_rebuilds_ = 0;
};

struct Cache {
  RegionCache regions[3];
  uint64_t ops_by_mut = 0;
  RegionCache& region(Region r) { return regions[static_cast<int>(r)]; }
};

// Reads one live block (nullopt when absent or tombstoned).
std::optional<Block> read_block(const crdt::Document& doc, const Model::RegionObjs& r,
                                const std::string& id);

}  // namespace folio::model::detail
