// The element sequence of one list or text object: an order-statistic B+tree of runs.
//
// Elements (tombstones included) are kept in document order. A run is a stretch of
// elements with consecutive ids of one actor (each inserted right after the one before),
// all visible or all deleted: typing and pasting make one run, not one element per
// character. A run is split only when an insert lands inside it or part of it changes
// visibility; a deleted stretch rejoins its deleted neighbours. List elements are runs of
// one (each carries its own register).
//
// Each inner node keeps, per child, how many elements and how many visible elements lie
// below it, so that an index lookup by visible position, the position of an element, and
// an insert are O(log n). Once the tree has more than one leaf, an ordered index from
// each run's first id to its leaf finds the run holding any element id. Until the first
// split the one leaf sits in the tree itself; the leaves, inner nodes, index and lookup
// fingers of a larger tree are made then: a structured document holds many short texts
// and lists of one leaf.
//
// Counts are 32-bit: a tree holds at most kMaxElements elements (text is bounded below
// that by the document's text arena; an insert past it is refused).
//
// Ids are packed OpIds (counter << kActorBits | actor, never 0): element k of a run has the
// run's id plus k counters. Their order for concurrent inserts is supplied by the caller.
// Text runs point into the document's text arena (UTF-8), which callers pass in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace crdt {

constexpr int kActorBits = 20;
constexpr uint64_t kActorMask = (uint64_t{1} << kActorBits) - 1;
constexpr uint64_t kIdStride = uint64_t{1} << kActorBits;  // one counter

inline uint64_t pack_id(uint64_t counter, uint32_t actor) { return counter << kActorBits | actor; }
inline uint64_t counter_of(uint64_t id) { return id >> kActorBits; }
inline uint32_t actor_of(uint64_t id) { return static_cast<uint32_t>(id & kActorMask); }

// Where to split a full node of n entries for an entry that goes in before entry `at`
// (n: at the end): how many stay in the left part.
size_t split_point(size_t n, size_t at);

// An ordered map from 64-bit keys to 32-bit values with floor lookups: sorted blocks of
// at most kBlock entries under a sorted array of each block's first key.
class RunIndex {
 public:
  // 12 bytes, not 16: an index holds one per run of a long sequence.
#pragma pack(push, 4)
  struct Entry {
    uint64_t key;
    uint32_t value;
  };
#pragma pack(pop)
  static_assert(sizeof(Entry) == 12);
  // The entry with the greatest key not above `key`; nullptr when there is none.
  const Entry* floor(uint64_t key) const;
  void set(uint64_t key, uint32_t value);
  void erase(uint64_t key);
  // Gives entry `from` the key `to`; no other key may lie between them.
  void rekey(uint64_t from, uint64_t to);
  size_t size() const { return size_; }

 private:
  // Small enough that an insert or erase moves little: runs split and merge at every
  // backspace.
  static constexpr size_t kBlock = 64;
  // The block holding exactly `key` and the entry's place in it; false when absent.
  bool find_exact(uint64_t key, size_t& block, std::vector<Entry>::iterator& at);
  std::vector<uint64_t> firsts_;
  std::vector<std::vector<Entry>> blocks_;
  size_t size_ = 0;
};

// A value on the heap, copied deeply; empty until made. Keeps what only some objects need
// out of the many that do not need it.
template <class T>
class DeepBox {
 public:
  DeepBox() = default;
  DeepBox(const DeepBox& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
  DeepBox& operator=(const DeepBox& o) {
    if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
    return *this;
  }
  DeepBox(DeepBox&&) noexcept = default;
  DeepBox& operator=(DeepBox&&) noexcept = default;
  T& make() {
    if (!p_) p_ = std::make_unique<T>();
    return *p_;
  }
  T* get() { return p_.get(); }
  const T* get() const { return p_.get(); }
  T* operator->() { return p_.get(); }
  const T* operator->() const { return p_.get(); }

 private:
  std::unique_ptr<T> p_;
};

struct SeqRun {
  static constexpr uint32_t kMaxLen = (uint32_t{1} << 30) - 1;
  uint64_t id = 0;     // id of the first element
  uint32_t value = 0;  // list: the element's register; text: byte offset in the arena
  uint32_t bytes = 0;  // text: UTF-8 bytes of the run
  uint32_t len = 0;    // elements (Unicode scalar values for text)
  uint32_t visible = 0;
};

class SeqTree {
 public:
  static constexpr uint32_t kNone = 0xffffffffu;
  static constexpr size_t kMaxElements = UINT32_MAX;
  // An element: the run holding it and its offset in that run.
  struct Pos {
    uint32_t leaf;
    uint32_t run;
    uint32_t off;
  };

  size_t size() const { return multi_.get() ? multi_->total : one_.tot; }
  size_t visible() const { return multi_.get() ? multi_->visible : one_.vis; }
  size_t runs() const;
  // Leaves in use (1 until the first split): what the runs cost in memory.
  size_t leaves() const { return multi_.get() ? multi_->leaves.size() : 1; }

  std::optional<Pos> locate(uint64_t id) const;
  // The i-th visible element; i < visible().
  Pos at_visible(size_t i) const;
  const SeqRun& run_at(Pos p) const { return leaf_at(p.leaf).runs[p.run]; }
  uint64_t id_at(Pos p) const { return run_at(p).id + p.off * kIdStride; }
  bool visible_at(Pos p) const { return run_at(p).visible != 0; }
  // Text: the byte offset of the element in the arena.
  uint32_t byte_at(Pos p, std::string_view arena) const;

  // Inserts the run `e` (its elements in order, each after the one before) after the
  // element `ref` (0: at the start), past every following element whose id orders after
  // e's first id (`after(a, b)`: id a orders after id b). This is the RGA rule: it puts
  // concurrent inserts at one place in the same order on every replica. A text run that
  // continues the run ending at `ref` (same actor, next counter, next bytes in the arena)
  // joins it. Returns false (and changes nothing) when `ref` is unknown or the tree would
  // then hold more than kMaxElements.
  template <class After>
  bool insert_after(uint64_t ref, const SeqRun& e, After after, std::string_view arena);

  // Makes the element at p visible or deleted (splitting its run as needed).
  void set_visible(Pos p, bool visible, std::string_view arena);
  // Elements before p (all, or visible only).
  size_t total_index(Pos p) const;
  size_t visible_index(Pos p) const;
  // Visible elements among the first `total` elements.
  size_t visible_before(size_t total) const;

  // Calls f(const SeqRun&) for every run in order, tombstones included.
  template <class F>
  void for_each_run(F f) const {
    if (!multi_.get()) {
      for (const SeqRun& r : one_.runs) f(r);
      return;
    }
    for (uint32_t l = 0; l != kNone; l = multi_->links[l].next) {
      for (const SeqRun& r : multi_->leaves[l].runs) f(r);
    }
  }

 private:
  static constexpr uint32_t kLeafCap = 64;
  static constexpr uint32_t kInnerCap = 32;
  struct Leaf {
    uint32_t tot = 0;
    uint32_t vis = 0;
    std::vector<SeqRun> runs;
  };
  // Where a leaf of a split tree stands: its inner node and the leaf after it.
  struct Link {
    uint32_t parent = kNone;
    uint32_t next = kNone;
  };
  struct Inner {
    uint32_t parent = kNone;
    uint32_t n = 0;
    bool leaves = true;  // children are leaves
    uint32_t child[kInnerCap];
    uint32_t tot[kInnerCap];
    uint32_t vis[kInnerCap];
  };

  static uint64_t key_of(uint64_t id) { return uint64_t{actor_of(id)} << 44 | counter_of(id); }
  static bool covers(const SeqRun& r, uint64_t id) {
    return actor_of(r.id) == actor_of(id) && id >= r.id && (id - r.id) / kIdStride < r.len;
  }
  std::optional<Pos> find_in_leaf(uint32_t leaf, uint64_t id) const;
  // Moves p past run and leaf ends; false (p at the very end) when no element follows.
  bool normalize(Pos& p) const;
  bool can_extend(const SeqRun& r, const SeqRun& e) const;
  void extend(Pos p, const SeqRun& e);
  void insert_at(Pos p, const SeqRun& e);
  // Splits the run at p (0 < p.off < len); returns the position of the second part.
  Pos split_run(Pos p, std::string_view arena);
  // Deletes the element at p when it is the last of its visible run and continues the
  // deleted run after it (a backspace), or the first and continues the one before (a
  // forward delete): the element moves from one run to the other, no run is made. False
  // (nothing done) otherwise.
  bool delete_at_edge(Pos p, std::string_view arena);
  // Makes room in p's leaf; returns where p is afterwards.
  Pos make_room(Pos p);
  void try_merge(uint32_t leaf, uint32_t run);
  // Runs of `leaf` from `run` on have changed (or moved): a run finger past it is dropped.
  void touched(uint32_t leaf, uint32_t run) {
    Multi* m = multi_.get();
    if (m && m->run_finger.leaf == leaf && run < m->run_finger.run) m->run_finger.leaf = kNone;
  }
  void index_run(uint64_t id, uint32_t leaf);
  // Moves the runs of `leaf` from `keep` on to a new leaf right after it; returns that leaf.
  uint32_t split_leaf(uint32_t leaf, size_t keep);
  void add_child(uint32_t parent, uint32_t after, uint32_t child, bool leaf_child);
  // Moves the children of `node` from `keep` on to a new node right after it; returns it.
  uint32_t split_inner(uint32_t node, size_t keep);
  uint32_t parent_of(uint32_t node, bool leaf) const {
    return leaf ? multi_->links[node].parent : multi_->inners[node].parent;
  }
  void set_parent(uint32_t node, bool leaf, uint32_t parent) {
    (leaf ? multi_->links[node].parent : multi_->inners[node].parent) = parent;
  }
  uint32_t slot_of(uint32_t parent, uint32_t child) const;
  uint32_t slot_of_opt(uint32_t parent, uint32_t child) const;
  // Elements (all, visible) of `leaf` changed by dtot and dvis: its counts, those above it.
  void count(uint32_t leaf, int64_t dtot, int64_t dvis);
  void sums(uint32_t node, bool leaf, uint32_t& tot, uint32_t& vis) const;

  // Within a leaf, the run the last lookup by visible index found and the visible elements
  // of the leaf before it: the scan of the leaf's runs starts there when it can. Dropped
  // when a run before it changes.
  struct RunFinger {
    uint32_t leaf = kNone;
    uint32_t run = 0;
    uint32_t vis = 0;
  };
  // What only a tree of more than one leaf carries (a single leaf is scanned whole).
  struct Multi {
    std::vector<Leaf> leaves;  // leaf 0 first, then in the order made
    std::vector<Link> links;   // by leaf
    std::vector<Inner> inners;
    uint32_t total = 0;
    uint32_t visible = 0;
    RunIndex index;         // run start (actor, counter) -> leaf
    uint32_t root = kNone;  // an inner node
    uint32_t runs = 0;
    // The leaf the last lookup by visible index descended to, and the visible elements
    // before it: edits cluster, so the next lookup mostly starts there. Dropped when a
    // count changes in another leaf.
    mutable uint32_t finger_leaf = kNone;
    mutable uint32_t finger_vis = 0;
    mutable Pos hint{kNone, 0, 0};  // the run last inserted, grown or found by index
    mutable RunFinger run_finger;
  };
  // Notes the run last inserted, grown or found, for the next locate().
  void hint(uint32_t leaf, uint32_t run) const {
    if (multi_.get()) multi_->hint = {leaf, run, 0};
  }

  Leaf& leaf_at(uint32_t i) { return multi_.get() ? multi_->leaves[i] : one_; }
  const Leaf& leaf_at(uint32_t i) const { return multi_.get() ? multi_->leaves[i] : one_; }

  // A text of one run is mostly this object: 40 bytes.
  Leaf one_;              // the only leaf until the first split (then empty)
  DeepBox<Multi> multi_;  // made at the first split
};

template <class After>
bool SeqTree::insert_after(uint64_t ref, const SeqRun& e, After after, std::string_view arena) {
  if (e.len > kMaxElements - size()) return false;
  Pos p{0, 0, 0};
  std::optional<Pos> at;
  if (ref != 0) {
    at = locate(ref);
    if (!at) return false;
    p = {at->leaf, at->run, at->off + 1};
  }
  const bool extendable = at && at->off + 1 == run_at(*at).len && can_extend(run_at(*at), e);
  bool skipped = false;
  while (normalize(p)) {
    if (!after(id_at(p), e.id)) break;
    // Later elements of the same run have greater counters: they order after e too.
    skipped = true;
    p.off = run_at(p).len;
  }
  if (extendable && !skipped) {
    extend(*at, e);
    return true;
  }
  if (p.off > 0) p = split_run(p, arena);
  insert_at(p, e);
  return true;
}

}  // namespace crdt
