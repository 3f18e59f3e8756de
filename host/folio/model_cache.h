// The cache behind materialize and block positioning (internal to folio).
//
// One cache serves every handle opened on a document: it lives in the
// document's derived-data slot. Materialized blocks are kept with the document
// revision they were read at and reused while it is unchanged. After changes
// (remote, local through DocMut, or made around the model) the store names the
// objects written since; only the blocks they lie in are read again, and the
// order list is walked again only when it was written. A region whose own
// objects were replaced, or a change set too large to be worth sorting out, is
// read whole. The order-list element of every block id is kept so a block's
// position is found in O(log n).
//
// While the order list lists exactly the materialized blocks (no dead or repeated
// ids), a change to it is applied as a difference: the store names the elements the new
// changes inserted and deleted, the blocks that left are checked by their elements, and
// the list is patched in place instead of being walked again.
// Whatever that cannot account for exactly sends the region to the walk.
#pragma once

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "host/folio/history.h"
#include "host/folio/model.h"
#include "host/folio/slot_table.h"

namespace folio::model::detail {

class RegionCache : public BlockIndex {
 public:
  // The listing, with `index` attached for the lists handed out.
  vorn::Result<BlockList> blocks(const crdt::Document& doc, const Model::RegionObjs& r,
                                 std::weak_ptr<const BlockIndex> index = {});
  // Answers for the listing this cache holds now (a snapshot still handed out keeps it
  // from being changed in place).
  std::optional<size_t> position_in(const std::vector<Block>& blocks, std::string_view id,
                                    bool& known) const override;

  // Current index of `block` in the order list, or nullopt when it is not there.
  std::optional<size_t> index_of(const crdt::Document& doc, const Model::RegionObjs& r,
                                 const std::string& block);
  void note_inserted(const crdt::Document& doc, const Model::RegionObjs& r,
                     const std::string& block, size_t index);

  // Edits made through DocMut: a block's content, or the order of blocks (the
  // store reports them too; the notes spare looking them up).
  void note_edited(const std::string& block) { edited_.insert(block); }
  void note_reordered() { reordered_ = true; }

  size_t full_rebuilds() const { return full_rebuilds_; }
  size_t partial_rebuilds() const { return partial_rebuilds_; }
  size_t listing_copies() const { return listing_copies_; }
  // How many order changes were patched in place rather than walked (tests).
  size_t order_deltas() const { return order_deltas_; }

 private:
  // Notes what the writes since the last read touched; false when the region
  // must be read whole.
  bool note_writes(const crdt::Document& doc, const Model::RegionObjs& r);
  bool note_write(const crdt::Document& doc, const Model::RegionObjs& r, crdt::Place place);
  void rebuild(const crdt::Document& doc, const Model::RegionObjs& r);
  void refresh_edited(const crdt::Document& doc, const Model::RegionObjs& r);
  void walk_order(const crdt::Document& doc, const Model::RegionObjs& r);
  bool patch_order(const crdt::Document& doc, const Model::RegionObjs& r);
  void claim_removed(const std::vector<const crdt::ElemId*>& elems,
                     std::vector<size_t>& removed) const;
  // The listing to change in place, with room for `more` blocks: a listing still handed
  // out is copied first.
  std::vector<Block>& writable_blocks(size_t more);
  void note_listing(const crdt::Document& doc, const Model::RegionObjs& r);
  void remember_state(const crdt::Document& doc);
  std::optional<uint32_t> slot_of_id(std::string_view block) const;
  std::optional<size_t> position(std::string_view block) const;
  uint32_t take_slot(std::string_view block);

  // An order-list element with its actor kept once in elem_actors_: a block's element
  // costs 12 bytes (the counter in two halves, so nothing pads it) instead of a copy of
  // the actor's bytes.
  struct Elem {
    uint32_t counter_low = 0, counter_high = 0;
    uint32_t actor = 0;
    uint64_t counter() const { return uint64_t{counter_high} << 32 | counter_low; }
  };
  Elem compact(uint64_t counter, const crdt::ActorId& actor);
  Elem compact(const crdt::ElemId& elem) { return compact(elem.counter, elem.actor); }
  crdt::ElemId expand(const Elem& elem) const;
  bool same_elem(const Elem& listed, const crdt::ElemId& elem) const;

  bool valid_ = false;
  const void* owner_ = nullptr;  // the document read (its derived-data slot)
  uint64_t revision_ = 0;
  size_t applied_ = 0;  // changes applied when last read
  // Writes staged when last read: a rollback takes them away without a trace.
  std::vector<crdt::Place> staged_;
  bool staged_overflow_ = false;
  // Shared with the BlockLists handed out; copied before a change while shared.
  std::shared_ptr<std::vector<Block>> blocks_ = std::make_shared<std::vector<Block>>();
  // Block positions go through a slot per block id, so a walk that shifts blocks
  // rewrites plain arrays instead of hashing every id again.
  SlotTable slots_;
  std::vector<uint32_t> slot_of_;        // by index in blocks_
  std::vector<uint32_t> index_of_slot_;  // kNoIndex for a free slot
  std::vector<uint32_t> free_slots_;
  std::unordered_set<std::string> edited_;
  bool reordered_ = false;
  // The order-list elements of blocks looked up or inserted through DocMut.
  std::unordered_map<std::string, crdt::ElemId> elems_;
  // Set when the order list listed exactly blocks_ at the last read, with the element
  // of each slot's entry, and whether nothing was staged then: what patch_order starts
  // from.
  bool exact_listing_ = false;
  std::vector<Elem> elem_of_slot_;
  std::vector<crdt::ActorId> elem_actors_;
  std::unordered_map<std::string, uint32_t> actor_index_;  // by actor bytes
  bool patchable_ = false;
  size_t full_rebuilds_ = 0, partial_rebuilds_ = 0, order_deltas_ = 0, listing_copies_ = 0;
};

// Kept in the document's derived-data slot; valid for handles whose region
// objects are the ones it was made for.
struct Cache : crdt::DerivedData {
  Model::RegionObjs objs[3];
  RegionCache regions[3];
  RegionCache& region(Region r) { return regions[static_cast<int>(r)]; }

  // The schema's other objects as open() read them with nothing staged, and the document's
  // revision and applied changes then. They hold while no write since names the root map
  // or the marker, so a handle opened again is made from them without reading the root.
  struct Schema {
    crdt::ObjId marker, styles, comments, changes, notes, bookmarks, settings, blobs;
    std::optional<crdt::ObjId> replies;
    uint64_t revision = 0;
    size_t applied = 0;
  };
  std::optional<Schema> schema;

  // The versions history::newest_versions last listed, by change index (own unset). An
  // applied change keeps its index, so listing the newest again decodes only new changes.
  std::unordered_map<uint32_t, history::Version> versions;
};

// Reads one live block (nullopt when absent or tombstoned).
std::optional<Block> read_block(const crdt::Document& doc, const Model::RegionObjs& r,
                                std::string_view id);

}  // namespace folio::model::detail
