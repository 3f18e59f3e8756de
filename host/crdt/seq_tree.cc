#include "host/crdt/seq_tree.h"

#include <cstring>

namespace crdt {

const uint32_t* IdIndex::find(uint64_t key) const {
  if (keys_.empty()) return nullptr;
  size_t mask = keys_.size() - 1;
  for (size_t i = slot(key);; i = (i + 1) & mask) {
    if (keys_[i] == key) return &values_[i];
    if (keys_[i] == 0) return nullptr;
  }
}

void IdIndex::set(uint64_t key, uint32_t value) {
  if ((size_ + 1) * 2 > keys_.size()) grow();
  size_t mask = keys_.size() - 1;
  for (size_t i = slot(key);; i = (i + 1) & mask) {
    if (keys_[i] == key) {
      values_[i] = value;
      return;
    }
    if (keys_[i] == 0) {
      keys_[i] = key;
      values_[i] = value;
      ++size_;
      return;
    }
  }
}

void IdIndex::grow() {
  std::vector<uint64_t> old_keys = std::move(keys_);
  std::vector<uint32_t> old_values = std::move(values_);
  size_t cap = old_keys.empty() ? 16 : old_keys.size() * 2;
  shift_ = 64 - __builtin_ctzll(cap);
  keys_.assign(cap, 0);
  values_.assign(cap, 0);
  size_ = 0;
  for (size_t i = 0; i < old_keys.size(); ++i) {
    if (old_keys[i] != 0) set(old_keys[i], old_values[i]);
  }
}

std::optional<SeqTree::Pos> SeqTree::locate(uint64_t id) const {
  // Edits cluster: look next to the last insert before hashing.
  if (hint_.leaf != kNone) {
    const Leaf& l = leaves_[hint_.leaf];
    for (uint32_t i = hint_.off > 0 ? hint_.off - 1 : 0; i < l.n && i <= hint_.off + 1; ++i) {
      if (l.e[i].id == id) return Pos{hint_.leaf, i};
    }
  }
  const uint32_t* leaf = index_.find(id);
  if (!leaf) return std::nullopt;
  const Leaf& l = leaves_[*leaf];
  for (uint32_t i = 0; i < l.n; ++i) {
    if (l.e[i].id == id) return Pos{*leaf, i};
  }
  return std::nullopt;
}

void SeqTree::reserve(size_t n) { index_.reserve(n); }

void IdIndex::reserve(size_t n) {
  while (keys_.size() < 2 * n) grow();
}

SeqTree::Pos SeqTree::at_visible(size_t i) const {
  uint32_t node = root_;
  uint32_t leaf = 0;
  while (node != kNone) {
    const Inner& in = inners_[node];
    uint32_t s = 0;
    while (s + 1 < in.n && i >= in.vis[s]) i -= in.vis[s++];
    if (in.leaves) {
      leaf = in.child[s];
      break;
    }
    node = in.child[s];
  }
  const Leaf& l = leaves_[leaf];
  for (uint32_t k = 0; k < l.n; ++k) {
    if (l.e[k].visible && i-- == 0) return Pos{leaf, k};
  }
  return Pos{leaf, l.n};  // only reached when i >= visible()
}

bool SeqTree::at_end(Pos& p) const {
  while (p.off >= leaves_[p.leaf].n) {
    if (leaves_[p.leaf].next == kNone) return true;
    p = {leaves_[p.leaf].next, 0};
  }
  return false;
}

void SeqTree::insert_at(Pos p, const SeqElem& e) {
  if (leaves_[p.leaf].n == kLeafCap) {
    uint32_t right = split_leaf(p.leaf);
    uint32_t left_n = leaves_[p.leaf].n;
    if (p.off > left_n) p = {right, p.off - left_n};
  }
  Leaf& l = leaves_[p.leaf];
  std::memmove(&l.e[p.off + 1], &l.e[p.off], (l.n - p.off) * sizeof(SeqElem));
  l.e[p.off] = e;
  ++l.n;
  l.vis += e.visible ? 1 : 0;
  index_.set(e.id, p.leaf);
  hint_ = p;
  ++total_;
  visible_ += e.visible ? 1 : 0;
  bump(p.leaf, 1, e.visible ? 1 : 0);
}

uint32_t SeqTree::split_leaf(uint32_t leaf) {
  hint_ = {kNone, 0};
  uint32_t right = static_cast<uint32_t>(leaves_.size());
  leaves_.emplace_back();
  Leaf& l = leaves_[leaf];
  Leaf& r = leaves_[right];
  uint32_t half = l.n / 2;
  r.n = l.n - half;
  std::memcpy(r.e, &l.e[half], r.n * sizeof(SeqElem));
  l.n = half;
  l.vis = r.vis = 0;
  for (uint32_t i = 0; i < l.n; ++i) l.vis += l.e[i].visible ? 1 : 0;
  for (uint32_t i = 0; i < r.n; ++i) {
    r.vis += r.e[i].visible ? 1 : 0;
    index_.set(r.e[i].id, right);
  }
  r.next = l.next;
  l.next = right;
  add_child(l.parent, leaf, right, true);
  return right;
}

void SeqTree::sums(uint32_t node, bool leaf, uint32_t& tot, uint32_t& vis) const {
  if (leaf) {
    tot = leaves_[node].n;
    vis = leaves_[node].vis;
    return;
  }
  tot = vis = 0;
  const Inner& in = inners_[node];
  for (uint32_t s = 0; s < in.n; ++s) tot += in.tot[s], vis += in.vis[s];
}

uint32_t SeqTree::slot_of(uint32_t parent, uint32_t child) const {
  const Inner& in = inners_[parent];
  uint32_t s = 0;
  while (in.child[s] != child) ++s;
  return s;
}

// Puts `child` right after `after` under `parent` (kNone: `after` is the root, so a new
// root is made), and moves the counts of `child` out of `after`'s slot.
void SeqTree::add_child(uint32_t parent, uint32_t after, uint32_t child, bool leaf_child) {
  if (parent == kNone) {
    uint32_t root = static_cast<uint32_t>(inners_.size());
    inners_.emplace_back();
    Inner& in = inners_[root];
    in.leaves = leaf_child;
    in.n = 2;
    in.child[0] = after;
    in.child[1] = child;
    sums(after, leaf_child, in.tot[0], in.vis[0]);
    sums(child, leaf_child, in.tot[1], in.vis[1]);
    set_parent(after, leaf_child, root);
    set_parent(child, leaf_child, root);
    root_ = root;
    return;
  }
  if (inners_[parent].n == kInnerCap) {
    uint32_t right = split_inner(parent);
    if (slot_of_opt(parent, after) == kNone) parent = right;
  }
  Inner& in = inners_[parent];
  uint32_t s = slot_of(parent, after);
  std::memmove(&in.child[s + 2], &in.child[s + 1], (in.n - s - 1) * sizeof(uint32_t));
  std::memmove(&in.tot[s + 2], &in.tot[s + 1], (in.n - s - 1) * sizeof(uint32_t));
  std::memmove(&in.vis[s + 2], &in.vis[s + 1], (in.n - s - 1) * sizeof(uint32_t));
  ++in.n;
  in.child[s + 1] = child;
  sums(after, leaf_child, in.tot[s], in.vis[s]);
  sums(child, leaf_child, in.tot[s + 1], in.vis[s + 1]);
  set_parent(child, leaf_child, parent);
}

uint32_t SeqTree::slot_of_opt(uint32_t parent, uint32_t child) const {
  const Inner& in = inners_[parent];
  for (uint32_t s = 0; s < in.n; ++s) {
    if (in.child[s] == child) return s;
  }
  return kNone;
}

uint32_t SeqTree::split_inner(uint32_t node) {
  uint32_t right = static_cast<uint32_t>(inners_.size());
  inners_.emplace_back();
  Inner& l = inners_[node];
  Inner& r = inners_[right];
  uint32_t half = l.n / 2;
  r.leaves = l.leaves;
  r.n = l.n - half;
  std::memcpy(r.child, &l.child[half], r.n * sizeof(uint32_t));
  std::memcpy(r.tot, &l.tot[half], r.n * sizeof(uint32_t));
  std::memcpy(r.vis, &l.vis[half], r.n * sizeof(uint32_t));
  l.n = half;
  for (uint32_t s = 0; s < r.n; ++s) set_parent(r.child[s], r.leaves, right);
  add_child(inners_[node].parent, node, right, false);
  return right;
}

void SeqTree::bump(uint32_t leaf, int64_t dtot, int64_t dvis) {
  uint32_t child = leaf;
  uint32_t parent = leaves_[leaf].parent;
  while (parent != kNone) {
    Inner& in = inners_[parent];
    uint32_t s = slot_of(parent, child);
    in.tot[s] = static_cast<uint32_t>(in.tot[s] + dtot);
    in.vis[s] = static_cast<uint32_t>(in.vis[s] + dvis);
    child = parent;
    parent = in.parent;
  }
}

void SeqTree::set_visible(Pos p, bool visible) {
  SeqElem& e = leaves_[p.leaf].e[p.off];
  if ((e.visible != 0) == visible) return;
  e.visible = visible ? 1 : 0;
  int d = visible ? 1 : -1;
  leaves_[p.leaf].vis += d;
  visible_ += d;
  bump(p.leaf, 0, d);
}

size_t SeqTree::total_index(Pos p) const {
  size_t t = p.off;
  uint32_t child = p.leaf;
  for (uint32_t parent = leaves_[p.leaf].parent; parent != kNone;
       child = parent, parent = inners_[parent].parent) {
    const Inner& in = inners_[parent];
    for (uint32_t s = 0; in.child[s] != child; ++s) t += in.tot[s];
  }
  return t;
}

size_t SeqTree::visible_index(Pos p) const {
  size_t v = 0;
  const Leaf& l = leaves_[p.leaf];
  for (uint32_t i = 0; i < p.off; ++i) v += l.e[i].visible ? 1 : 0;
  uint32_t child = p.leaf;
  for (uint32_t parent = l.parent; parent != kNone;
       child = parent, parent = inners_[parent].parent) {
    const Inner& in = inners_[parent];
    for (uint32_t s = 0; in.child[s] != child; ++s) v += in.vis[s];
  }
  return v;
}

size_t SeqTree::visible_before(size_t total) const {
  if (total >= total_) return visible_;
  size_t v = 0;
  uint32_t node = root_;
  uint32_t leaf = 0;
  while (node != kNone) {
    const Inner& in = inners_[node];
    uint32_t s = 0;
    while (s + 1 < in.n && total >= in.tot[s]) total -= in.tot[s], v += in.vis[s++];
    if (in.leaves) {
      leaf = in.child[s];
      break;
    }
    node = in.child[s];
  }
  const Leaf& l = leaves_[leaf];
  for (uint32_t i = 0; i < total && i < l.n; ++i) v += l.e[i].visible ? 1 : 0;
  return v;
}

}  // namespace crdt
