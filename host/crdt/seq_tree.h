// The element sequence of one list or text object: an order-statistic B+tree.
//
// Elements (tombstones included) are kept in document order; each inner node keeps, per
// child, how many elements and how many visible elements lie below it, so that an index
// lookup by visible position, the position of an element, and an insert are O(log n). An
// element id (a packed OpId) maps to its leaf through a hash index, so that remote ops that
// name an element find it in O(1) + O(log n).
//
// Ids are opaque 64-bit keys here (never 0); their order is supplied by the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace crdt {

// Hash index from a non-zero 64-bit key to a 32-bit value (open addressing).
class IdIndex {
 public:
  const uint32_t* find(uint64_t key) const;
  void set(uint64_t key, uint32_t value);
  void reserve(size_t n);
  size_t size() const { return size_; }

 private:
  size_t slot(uint64_t key) const { return (key * 0x9E3779B97F4A7C15ull) >> shift_; }
  void grow();

  std::vector<uint64_t> keys_;
  std::vector<uint32_t> values_;
  size_t size_ = 0;
  int shift_ = 64;
};

struct SeqElem {
  uint64_t id = 0;     // packed OpId of the insert
  uint32_t value = 0;  // text: the code point; list: the element's register index
  uint32_t visible = 0;
};

class SeqTree {
 public:
  static constexpr uint32_t kNone = 0xffffffffu;
  struct Pos {
    uint32_t leaf;
    uint32_t off;
  };

  size_t size() const { return total_; }
  size_t visible() const { return visible_; }
  // Room for n elements in the id index (a load knows how many are coming).
  void reserve(size_t n);

  std::optional<Pos> locate(uint64_t id) const;
  // The i-th visible element; i < visible().
  Pos at_visible(size_t i) const;
  const SeqElem& at(Pos p) const { return leaves_[p.leaf].e[p.off]; }

  // Inserts `e` after the element `ref` (0: at the start), past every following element
  // whose id orders after e's (`after(a, b)`: id a orders after id b). This is the RGA rule:
  // it puts concurrent inserts at one place in the same order on every replica. Returns
  // false (and changes nothing) when `ref` is unknown.
  template <class After>
  bool insert_after(uint64_t ref, const SeqElem& e, After after);

  void set_visible(Pos p, bool visible);
  // Elements before p (all, or visible only).
  size_t total_index(Pos p) const;
  size_t visible_index(Pos p) const;
  // Visible elements among the first `total` elements.
  size_t visible_before(size_t total) const;

  // Calls f(const SeqElem&) for every element in order, tombstones included.
  template <class F>
  void for_each(F f) const {
    if (leaves_.empty()) return;
    for (uint32_t l = 0; l != kNone; l = leaves_[l].next) {
      for (uint32_t i = 0; i < leaves_[l].n; ++i) f(leaves_[l].e[i]);
    }
  }

 private:
  static constexpr uint32_t kLeafCap = 64;
  static constexpr uint32_t kInnerCap = 32;
  struct Leaf {
    uint32_t parent = kNone;
    uint32_t next = kNone;
    uint32_t n = 0;
    uint32_t vis = 0;
    SeqElem e[kLeafCap];
  };
  struct Inner {
    uint32_t parent = kNone;
    uint32_t n = 0;
    bool leaves = true;  // children are leaves
    uint32_t child[kInnerCap];
    uint32_t tot[kInnerCap];
    uint32_t vis[kInnerCap];
  };

  bool at_end(Pos& p) const;  // moves p past leaf ends; true at the very end
  void insert_at(Pos p, const SeqElem& e);
  uint32_t split_leaf(uint32_t leaf);
  void add_child(uint32_t parent, uint32_t after, uint32_t child, bool leaf_child);
  uint32_t split_inner(uint32_t node);
  uint32_t parent_of(uint32_t node, bool leaf) const {
    return leaf ? leaves_[node].parent : inners_[node].parent;
  }
  void set_parent(uint32_t node, bool leaf, uint32_t parent) {
    (leaf ? leaves_[node].parent : inners_[node].parent) = parent;
  }
  uint32_t slot_of(uint32_t parent, uint32_t child) const;
  uint32_t slot_of_opt(uint32_t parent, uint32_t child) const;
  void bump(uint32_t leaf, int64_t dtot, int64_t dvis);
  void sums(uint32_t node, bool leaf, uint32_t& tot, uint32_t& vis) const;

  std::vector<Leaf> leaves_;
  std::vector<Inner> inners_;
  uint32_t root_ = kNone;  // an inner node, or kNone while leaf 0 is the root
  size_t total_ = 0;
  size_t visible_ = 0;
  IdIndex index_;
  Pos hint_{kNone, 0};  // where the last insert went
};

template <class After>
bool SeqTree::insert_after(uint64_t ref, const SeqElem& e, After after) {
  Pos p{0, 0};
  if (ref != 0) {
    auto at = locate(ref);
    if (!at) return false;
    p = {at->leaf, at->off + 1};
  }
  if (leaves_.empty()) leaves_.emplace_back();
  while (!at_end(p) && after(leaves_[p.leaf].e[p.off].id, e.id)) ++p.off;
  insert_at(p, e);
  return true;
}

}  // namespace crdt
