/*
 * Keeps a sequence of runs in the leaves of a counted tree, beside a sorted block map from run
 * starts to leaves. An edit finds its leaf, makes room there, changes the runs, then updates the
 * index and carries count changes up the parent links. A leaf split climbs through add_child and
 * split_inner, which may recurse until a new root is made. touched(), count() and split_leaf drop
 * the lookup fingers that an edit makes stale, while a stale hint costs only time because its runs
 * are checked again. Leaves and nodes are named by number, since the vectors holding them may
 * reallocate on a split.
 */
#include "host/crdt/seq_tree.h"

#include <algorithm>
#include <cstring>

namespace crdt {

namespace {

bool key_less(const RunIndex::Entry& e, uint64_t key) { return e.key < key; }

}  // namespace

// Splitting where the inserts land, not in halves: a sequence grown at its end, or always
// at one place (each insert before the one before), keeps its leaves nearly full rather
// than half full forever. Away from the very end, each side keeps at least an eighth, so
// inserts that each land after the one before do not shed a leaf per insert.
size_t split_point(size_t n, size_t at) {
  // An append moves nothing: the left part stays full and the right part starts empty, so the new
  // entry has to go into the right one.
  if (at >= n) return n;
  // With n = 64, `at` = 3 gives 8, 20 gives 20 and 63 gives 56.
  return std::clamp(at, n / 8, n - n / 8);
}

const RunIndex::Entry* RunIndex::floor(uint64_t key) const {
  // The block wanted is the last whose first key is not above `key`: with firsts 10 and 50, key 40
  // stops at 50 and steps back to the block of 10.
  auto b = std::upper_bound(firsts_.begin(), firsts_.end(), key);
  // Covers both an empty index and a key below the smallest one.
  if (b == firsts_.begin()) return nullptr;
  const auto& block = blocks_[static_cast<size_t>(b - firsts_.begin()) - 1];
  auto it = std::upper_bound(block.begin(), block.end(), key,
                             [](uint64_t k, const Entry& e) { return k < e.key; });
  return &*(it - 1);  // the block's first key is not above `key`
}

void RunIndex::set(uint64_t key, uint32_t value) {
  if (blocks_.empty()) {
    firsts_.push_back(key);
    blocks_.push_back({Entry{key, value}});
    ++size_;
    return;
  }
  auto fb = std::upper_bound(firsts_.begin(), firsts_.end(), key);
  // A key below all others joins block 0, whose first key is then lowered to it.
  size_t b = fb == firsts_.begin() ? 0 : static_cast<size_t>(fb - firsts_.begin()) - 1;
  auto& block = blocks_[b];
  auto it = std::lower_bound(block.begin(), block.end(), key, key_less);
  if (it != block.end() && it->key == key) {
    it->value = value;
    return;
  }
  ++size_;
  const auto at = it - block.begin();
  if (block.size() < kBlock) {
    block.insert(it, Entry{key, value});
    // The new entry may have gone in at the front, and the searches rely on firsts_ matching each
    // block's front.
    firsts_[b] = block.front().key;
    return;
  }
  // Full: split first, so that no block grows past kBlock. An actor's keys grow, so the
  // next ones follow this one: the side it joins keeps its room, the other its entries.
  const auto keep = static_cast<std::ptrdiff_t>(split_point(kBlock, static_cast<size_t>(at)));
  // For `at` = 3, 8 entries stay and 56 move, and the new one makes the left 9. For `at` = 64
  // nothing moves and the new entry starts the right block alone.
  std::vector<Entry> right(block.begin() + keep, block.end());
  block.resize(static_cast<size_t>(keep));
  // On a tie the entry ends the left block, except when all 64 stayed there: the left has no room
  // then, and the right must not be empty when its front is read below.
  if (at < keep || (at == keep && keep < static_cast<std::ptrdiff_t>(kBlock))) {
    block.insert(block.begin() + at, Entry{key, value});
  } else {
    // Reached when the entry goes right, so the left block gives back spare capacity that growing
    // keys would not use.
    block.shrink_to_fit();
    right.insert(right.begin() + (at - keep), Entry{key, value});
  }
  firsts_[b] = block.front().key;
  firsts_.insert(firsts_.begin() + static_cast<std::ptrdiff_t>(b) + 1, right.front().key);
  blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(b) + 1, std::move(right));
}

// Narrows to the one block that could hold the key, then searches inside it. `block` and `at` are
// meaningful only when this returns true, and `at` lasts until that block's entries next change.
bool RunIndex::find_exact(uint64_t key, size_t& block, std::vector<Entry>::iterator& at) {
  auto fb = std::upper_bound(firsts_.begin(), firsts_.end(), key);
  if (fb == firsts_.begin()) return false;
  block = static_cast<size_t>(fb - firsts_.begin()) - 1;
  auto& entries = blocks_[block];
  at = std::lower_bound(entries.begin(), entries.end(), key, key_less);
  return at != entries.end() && at->key == key;
}

void RunIndex::rekey(uint64_t from, uint64_t to) {
  size_t b;
  std::vector<Entry>::iterator it;
  if (!find_exact(from, b, it)) return;
  // Changing the key in place keeps the block sorted only because no other key lies between the
  // two.
  it->key = to;
  firsts_[b] = blocks_[b].front().key;
}

void RunIndex::erase(uint64_t key) {
  size_t b;
  std::vector<Entry>::iterator it;
  if (!find_exact(key, b, it)) return;
  auto& block = blocks_[b];
  block.erase(it);
  --size_;
  // An emptied block goes away together with its first key: floor() steps back from an upper bound
  // and needs at least one entry in the block it lands on.
  if (block.empty()) {
    firsts_.erase(firsts_.begin() + static_cast<std::ptrdiff_t>(b));
    blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(b));
  } else {
    firsts_[b] = block.front().key;
  }
}

namespace {

// Bytes of the first `k` scalar values of valid UTF-8 starting at `off`.
uint32_t utf8_advance(std::string_view s, uint32_t off, uint32_t k) {
  // The lead byte gives the length: 110xxxxx is two bytes, 1110xxxx three, other non-ASCII leads
  // four. For "aé€" and k = 2 the result is 1 + 2 = 3.
  uint32_t at = off;
  for (uint32_t i = 0; i < k && at < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[at]);
    at += c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
  }
  return at - off;
}

// Bytes of the last scalar value of valid UTF-8 ending at `end`.
uint32_t last_char_bytes(std::string_view s, uint32_t end) {
  // Steps back over continuation bytes (10xxxxxx) to the lead byte, so `end` must be above 0. For
  // "a€" and end = 4, `at` goes from 3 to 1 and the result is 3.
  uint32_t at = end - 1;
  while (at > 0 && (static_cast<unsigned char>(s[at]) & 0xc0) == 0x80) --at;
  return end - at;
}

}  // namespace

uint32_t SeqTree::byte_at(Pos p, std::string_view arena) const {
  const SeqRun& r = run_at(p);
  // As many bytes as elements means the text is all ASCII, so the offset needs no walk through the
  // arena.
  if (r.bytes == r.len) return r.value + p.off;
  return r.value + utf8_advance(arena, r.value, p.off);
}

std::optional<SeqTree::Pos> SeqTree::find_in_leaf(uint32_t leaf, uint64_t id) const {
  const auto& runs = leaf_at(leaf).runs;
  for (uint32_t r = 0; r < runs.size(); ++r) {
    if (covers(runs[r], id)) {
      return Pos{leaf, r, static_cast<uint32_t>((id - runs[r].id) / kIdStride)};
    }
  }
  return std::nullopt;
}

size_t SeqTree::runs() const { return multi_.get() ? multi_->runs : one_.runs.size(); }

std::optional<SeqTree::Pos> SeqTree::locate(uint64_t id) const {
  const Multi* m = multi_.get();
  if (!m) return find_in_leaf(0, id);
  // Edits cluster: look at the run last inserted or grown, and its neighbours, first.
  const Pos h = m->hint;
  if (h.leaf < m->leaves.size()) {
    const auto& runs = m->leaves[h.leaf].runs;
    uint32_t lo = h.run > 0 ? h.run - 1 : 0;
    for (uint32_t r = lo; r < runs.size() && r <= h.run + 1; ++r) {
      if (covers(runs[r], id)) {
        return Pos{h.leaf, r, static_cast<uint32_t>((id - runs[r].id) / kIdStride)};
      }
    }
  }
  // The index gives the leaf, not the run's place in it, so inserting into a leaf does not
  // renumber its other entries. Keys sort by actor first; if this actor has no run starting at or
  // before the id, floor() lands on a smaller actor's run and the check below rejects it.
  const RunIndex::Entry* e = m->index.floor(key_of(id));
  if (!e || (e->key >> 44) != actor_of(id)) return std::nullopt;
  return find_in_leaf(e->value, id);
}

SeqTree::Pos SeqTree::at_visible(size_t i) const {
  uint32_t leaf = 0;
  const Multi* m = multi_.get();
  if (m && m->finger_leaf != kNone && i >= m->finger_vis &&
      i - m->finger_vis < m->leaves[m->finger_leaf].vis) {
    leaf = m->finger_leaf;
    i -= m->finger_vis;
  } else if (m) {
    const size_t wanted = i;
    for (uint32_t node = m->root;;) {
      // Skips whole children while `i` lies beyond them. With visible counts 10, 5, 20 and i = 12,
      // the first is skipped, leaving i = 2 in the second. The last child is taken without a test.
      const Inner& in = m->inners[node];
      uint32_t s = 0;
      while (s + 1 < in.n && i >= in.vis[s]) i -= in.vis[s++];
      if (in.leaves) {
        leaf = in.child[s];
        break;
      }
      node = in.child[s];
    }
    m->finger_leaf = leaf;
    // What the descent subtracted from `i` is exactly the visible count before this leaf: 12 - 2 =
    // 10 in a one-level case.
    m->finger_vis = static_cast<uint32_t>(wanted - i);
  }
  const auto& runs = leaf_at(leaf).runs;
  uint32_t r = 0;
  size_t before = 0;  // visible elements of the leaf before run r
  // Usable only for an index at or past the finger's run; an earlier one scans from the leaf's
  // start.
  if (m && m->run_finger.leaf == leaf && i >= m->run_finger.vis) {
    r = m->run_finger.run;
    before = m->run_finger.vis;
  }
  for (; r < runs.size(); ++r) {
    if (!runs[r].visible) continue;
    if (i - before < runs[r].len) {
      if (m) {
        m->run_finger = {leaf, r, static_cast<uint32_t>(before)};
        m->hint = {leaf, r, 0};
      }
      return Pos{leaf, r, static_cast<uint32_t>(i - before)};
    }
    before += runs[r].len;
  }
  return Pos{leaf, static_cast<uint32_t>(runs.size()), 0};  // only when i >= visible()
}

// Turns "just after an element" into the position of the next element. On false, p is one past the
// last run of the last leaf, which is where an append inserts.
bool SeqTree::normalize(Pos& p) const {
  const Multi* m = multi_.get();
  for (;;) {
    const auto& runs = (m ? m->leaves[p.leaf] : one_).runs;
    while (p.run < runs.size() && p.off >= runs[p.run].len) ++p.run, p.off = 0;
    if (p.run < runs.size()) return true;
    if (!m || m->links[p.leaf].next == kNone) return false;
    p = {m->links[p.leaf].next, 0, 0};
  }
}

bool SeqTree::can_extend(const SeqRun& r, const SeqRun& e) const {
  // Needing bytes keeps list elements as separate runs, each with its own register. The ids and
  // the arena bytes must both continue: a run of 3 starting at counter 5 accepts only counter 8.
  // The byte sum is taken in 64 bits so that it cannot wrap before the comparison.
  return e.bytes > 0 && r.visible == e.visible && actor_of(r.id) == actor_of(e.id) &&
         e.id == r.id + r.len * kIdStride && r.value + r.bytes == e.value &&
         r.len + e.len <= SeqRun::kMaxLen && uint64_t{r.bytes} + e.bytes <= UINT32_MAX;
}

// The run's first id stays the same, so the index needs no change; only lengths and counts grow.
void SeqTree::extend(Pos p, const SeqRun& e) {
  touched(p.leaf, p.run);
  SeqRun& r = leaf_at(p.leaf).runs[p.run];
  r.len += e.len;
  r.bytes += e.bytes;
  count(p.leaf, e.len, e.visible ? e.len : 0);
  hint(p.leaf, p.run);
}

SeqTree::Pos SeqTree::make_room(Pos p) {
  const size_t n = leaf_at(p.leaf).runs.size();
  if (n < kLeafCap) return p;
  // New runs go in before run p.run, or after it when p is inside it (split_run); that
  // run then stays whole on one side, in the right part when the leaf is full up to it.
  uint32_t left_n = static_cast<uint32_t>(split_point(n, p.run + (p.off > 0 ? 1 : 0)));
  // A split inside run 63 of a full leaf would ask for all 64 to stay, leaving no room beside it.
  // Moving run 63 itself gives the second part a place in the new leaf.
  if (p.off > 0 && left_n == n) left_n = p.run;
  uint32_t right = split_leaf(p.leaf, left_n);
  if (p.run >= left_n) return {right, p.run - left_n, p.off};
  return p;
}

void SeqTree::insert_at(Pos p, const SeqRun& e) {
  // Has to come first: it may split the leaf and move p, and growing the leaf vector would
  // invalidate a reference taken earlier.
  p = make_room(p);
  touched(p.leaf, p.run);
  auto& runs = leaf_at(p.leaf).runs;
  runs.insert(runs.begin() + p.run, e);
  index_run(e.id, p.leaf);
  count(p.leaf, e.len, e.visible ? e.len : 0);
  hint(p.leaf, p.run);
}

SeqTree::Pos SeqTree::split_run(Pos p, std::string_view arena) {
  p = make_room(p);
  touched(p.leaf, p.run);
  // References are taken after make_room for the same reason, and `left` is last written before
  // the insert below, which may move it.
  Leaf& l = leaf_at(p.leaf);
  SeqRun& left = l.runs[p.run];
  SeqRun right = left;
  right.id = left.id + p.off * kIdStride;
  right.len = left.len - p.off;
  if (left.bytes > 0) {
    // Cutting "ab€cd" at offset 3 gives b = 5: the left keeps 3 elements in 5 bytes, and the right
    // gets 2 elements in 2 bytes with an id 3 counters later. The elements stay in this leaf, so
    // no count changes.
    uint32_t b = left.bytes == left.len ? p.off : utf8_advance(arena, left.value, p.off);
    right.value = left.value + b;
    right.bytes = left.bytes - b;
    left.bytes = b;
  }
  left.len = p.off;
  l.runs.insert(l.runs.begin() + p.run + 1, right);
  index_run(right.id, p.leaf);
  return {p.leaf, p.run + 1, 0};
}

// Also raises the run count, so it is called once per newly made run; re-homing existing runs sets
// the index directly.
void SeqTree::index_run(uint64_t id, uint32_t leaf) {
  if (Multi* m = multi_.get()) {
    m->index.set(key_of(id), leaf);
    ++m->runs;
  }
}

void SeqTree::set_visible(Pos p, bool visible, std::string_view arena) {
  if ((run_at(p).visible != 0) == visible) return;
  if (!visible && delete_at_edge(p, arena)) return;
  if (p.off > 0) p = split_run(p, arena);
  // Isolates the element: offset 2 in a run of 5 gives 2 + 3, then 2 + 1 + 2. split_run returns
  // the part after the element, so p steps back one run.
  if (run_at(p).len > 1) p = split_run({p.leaf, p.run, 1}, arena), --p.run;
  touched(p.leaf, p.run);
  leaf_at(p.leaf).runs[p.run].visible = visible ? 1 : 0;
  count(p.leaf, 0, visible ? 1 : -1);
  // A deleted stretch rejoins its neighbours, so backspacing keeps one run.
  try_merge(p.leaf, p.run);
  if (p.run > 0) try_merge(p.leaf, p.run - 1);
  // locate() also looks one run to each side, so this hint finds the element whether or not it
  // merged with the run before.
  hint(p.leaf, p.run > 0 ? p.run - 1 : 0);
}

void SeqTree::try_merge(uint32_t leaf, uint32_t run) {
  auto& runs = leaf_at(leaf).runs;
  // Merging stays within one leaf; neighbours on either side of a leaf boundary remain separate
  // runs.
  if (run + 1 >= runs.size()) return;
  SeqRun& a = runs[run];
  const SeqRun& b = runs[run + 1];
  if (a.bytes == 0 || !can_extend(a, b)) return;
  touched(leaf, run);
  a.len += b.len;
  a.bytes += b.bytes;
  if (Multi* m = multi_.get()) {
    // Must precede the erase of the run, since `b` refers into that vector. Element counts stay as
    // they are.
    m->index.erase(key_of(b.id));
    --m->runs;
  }
  runs.erase(runs.begin() + run + 1);
}

bool SeqTree::delete_at_edge(Pos p, std::string_view arena) {
  auto& runs = leaf_at(p.leaf).runs;
  SeqRun& r = runs[p.run];
  // A run of one would be left empty by the move, so set_visible takes its general path for it.
  if (r.bytes == 0 || r.len < 2) return false;
  const bool last = p.off + 1 == r.len;
  if (!last && p.off != 0) return false;
  if (last ? p.run + 1 == runs.size() : p.run == 0) return false;
  SeqRun& other = runs[last ? p.run + 1 : p.run - 1];
  if (other.visible || other.bytes == 0 || actor_of(other.id) != actor_of(r.id)) return false;
  // The element as a run of its own, and the runs it would join in id and arena order.
  SeqRun e = r;
  e.id = r.id + p.off * kIdStride;
  e.len = 1;
  e.visible = 0;
  // Only a run with multi-byte text has to look in the arena, at the end the element leaves from.
  const uint32_t b = r.bytes == r.len ? 1
                     : last           ? last_char_bytes(arena, r.value + r.bytes)
                                      : utf8_advance(arena, r.value, 1);
  e.value = r.value + (last ? r.bytes - b : 0);
  e.bytes = b;
  // The pieces are tested in document order: the element before the deleted run for a backspace,
  // after it for a forward delete. With ids 1 to 4 visible and 5 deleted, deleting 4 leaves runs 1
  // to 3 and 4 to 5.
  if (last ? !can_extend(e, other) : !can_extend(other, e)) return false;
  touched(p.leaf, last ? p.run : p.run - 1);
  Multi* m = multi_.get();
  if (last) {
    // Done before the id is overwritten, since the old id is the key to find. The two ids are one
    // counter apart, so no other run can start between them and the entry keeps its place.
    if (m) m->index.rekey(key_of(other.id), key_of(e.id));
    other.id = e.id;
    other.value = e.value;
  } else {
    // The second element becomes the start of the visible run; it was inside that run, so no other
    // entry has its key.
    if (m) m->index.rekey(key_of(r.id), key_of(r.id + kIdStride));
    r.id += kIdStride;
    r.value += b;
  }
  r.len -= 1;
  r.bytes -= b;
  other.len += 1;
  other.bytes += b;
  count(p.leaf, 0, -1);
  hint(p.leaf, last ? p.run : p.run - 1);
  return true;
}

uint32_t SeqTree::split_leaf(uint32_t leaf, size_t keep) {
  if (!multi_.get()) {
    Multi& m = multi_.make();
    // The single leaf becomes leaf 0, and its runs enter the index for the first time.
    m.runs = static_cast<uint32_t>(one_.runs.size());
    m.total = one_.tot;
    m.visible = one_.vis;
    for (const SeqRun& x : one_.runs) m.index.set(key_of(x.id), 0);
    m.leaves.push_back(std::move(one_));
    m.links.emplace_back();
    // Moving a leaf copies its plain counts, so it is reset to drop them.
    one_ = Leaf();
  }
  Multi& m = *multi_.get();
  uint32_t right = static_cast<uint32_t>(m.leaves.size());
  m.leaves.emplace_back();
  m.links.emplace_back();
  // Taken only after both vectors have grown, as growth may move the leaves.
  Leaf& l = m.leaves[leaf];
  Leaf& r = m.leaves[right];
  // The leaf finger can stay: the left part still begins with the same number of visible elements
  // before it. The run finger may point at a run that moves.
  if (m.run_finger.leaf == leaf) m.run_finger.leaf = kNone;
  r.runs.reserve(kLeafCap);
  r.runs.assign(l.runs.begin() + static_cast<std::ptrdiff_t>(keep), l.runs.end());
  l.runs.resize(keep);
  l.tot = l.vis = r.tot = r.vis = 0;
  for (const SeqRun& x : l.runs) l.tot += x.len, l.vis += x.visible ? x.len : 0;
  for (const SeqRun& x : r.runs) r.tot += x.len, r.vis += x.visible ? x.len : 0;
  // Only moved runs need a new leaf number. When `keep` is the whole leaf there are none, and the
  // new leaf stays empty until insert_at fills it.
  for (const SeqRun& x : r.runs) m.index.set(key_of(x.id), right);
  m.links[right].next = m.links[leaf].next;
  m.links[leaf].next = right;
  add_child(m.links[leaf].parent, leaf, right, true);
  return right;
}

void SeqTree::sums(uint32_t node, bool leaf, uint32_t& tot, uint32_t& vis) const {
  if (leaf) {
    tot = multi_->leaves[node].tot;
    vis = multi_->leaves[node].vis;
    return;
  }
  tot = vis = 0;
  const Inner& in = multi_->inners[node];
  for (uint32_t s = 0; s < in.n; ++s) tot += in.tot[s], vis += in.vis[s];
}

// `child` must be under `parent`, as the scan has no end test; slot_of_opt serves where it may
// have moved.
uint32_t SeqTree::slot_of(uint32_t parent, uint32_t child) const {
  const Inner& in = multi_->inners[parent];
  uint32_t s = 0;
  while (in.child[s] != child) ++s;
  return s;
}

// Puts `child` right after `after` under `parent` (kNone: `after` is the root, so a new
// root is made), and moves the counts of `child` out of `after`'s slot.
void SeqTree::add_child(uint32_t parent, uint32_t after, uint32_t child, bool leaf_child) {
  if (parent == kNone) {
    uint32_t root = static_cast<uint32_t>(multi_->inners.size());
    multi_->inners.emplace_back();
    Inner& in = multi_->inners[root];
    in.leaves = leaf_child;
    in.n = 2;
    in.child[0] = after;
    in.child[1] = child;
    sums(after, leaf_child, in.tot[0], in.vis[0]);
    sums(child, leaf_child, in.tot[1], in.vis[1]);
    set_parent(after, leaf_child, root);
    set_parent(child, leaf_child, root);
    multi_->root = root;
    return;
  }
  if (multi_->inners[parent].n == kInnerCap) {
    // As leaves split; `after` moves right with the new child when it is the last.
    const size_t keep = split_point(kInnerCap, slot_of(parent, after) + 1);
    // At most 31 stay, so if `after` is the last of 32 it moves too: the new child must follow it
    // within one node.
    uint32_t right = split_inner(parent, std::min<size_t>(keep, kInnerCap - 1));
    if (slot_of_opt(parent, after) == kNone) parent = right;
  }
  Inner& in = multi_->inners[parent];
  uint32_t s = slot_of(parent, after);
  // Opens slot s + 1 in the three parallel arrays. With n = 4 and s = 1, the two entries from slot
  // 2 move to slot 3.
  std::memmove(&in.child[s + 2], &in.child[s + 1], (in.n - s - 1) * sizeof(uint32_t));
  std::memmove(&in.tot[s + 2], &in.tot[s + 1], (in.n - s - 1) * sizeof(uint32_t));
  std::memmove(&in.vis[s + 2], &in.vis[s + 1], (in.n - s - 1) * sizeof(uint32_t));
  ++in.n;
  in.child[s + 1] = child;
  // The old count of `after` is divided between the two slots, so the sum for this node and those
  // above it is unchanged.
  sums(after, leaf_child, in.tot[s], in.vis[s]);
  sums(child, leaf_child, in.tot[s + 1], in.vis[s + 1]);
  set_parent(child, leaf_child, parent);
}

uint32_t SeqTree::slot_of_opt(uint32_t parent, uint32_t child) const {
  const Inner& in = multi_->inners[parent];
  for (uint32_t s = 0; s < in.n; ++s) {
    if (in.child[s] == child) return s;
  }
  return kNone;
}

uint32_t SeqTree::split_inner(uint32_t node, size_t keep) {
  uint32_t right = static_cast<uint32_t>(multi_->inners.size());
  multi_->inners.emplace_back();
  Inner& l = multi_->inners[node];
  Inner& r = multi_->inners[right];
  const auto half = static_cast<uint32_t>(keep);
  r.leaves = l.leaves;
  r.n = l.n - half;
  std::memcpy(r.child, &l.child[half], r.n * sizeof(uint32_t));
  std::memcpy(r.tot, &l.tot[half], r.n * sizeof(uint32_t));
  std::memcpy(r.vis, &l.vis[half], r.n * sizeof(uint32_t));
  l.n = half;
  // Moved children must point at their new node, because count() and the index lookups climb by
  // these links.
  for (uint32_t s = 0; s < r.n; ++s) set_parent(r.child[s], r.leaves, right);
  // The slot of the child being split still holds its undivided count, so the sums taken one level
  // up are already right. `l` and `r` are not used from here on, as this call may grow the node
  // vector.
  add_child(multi_->inners[node].parent, node, right, false);
  return right;
}

void SeqTree::count(uint32_t leaf, int64_t dtot, int64_t dvis) {
  Multi* m = multi_.get();
  Leaf& l = m ? m->leaves[leaf] : one_;
  // The signed 64-bit sum lets a delta of -1 lower an unsigned count.
  l.tot = static_cast<uint32_t>(l.tot + dtot);
  l.vis = static_cast<uint32_t>(l.vis + dvis);
  if (!m) return;
  m->total = static_cast<uint32_t>(m->total + dtot);
  m->visible = static_cast<uint32_t>(m->visible + dvis);
  // A change inside the finger's leaf leaves the count before it as it was.
  if (leaf != m->finger_leaf) m->finger_leaf = kNone;
  // Climbs to the root, adjusting one slot per level, so a split leaf must be linked to its parent
  // before its counts change.
  uint32_t child = leaf;
  uint32_t parent = m->links[leaf].parent;
  while (parent != kNone) {
    Inner& in = m->inners[parent];
    uint32_t s = slot_of(parent, child);
    in.tot[s] = static_cast<uint32_t>(in.tot[s] + dtot);
    in.vis[s] = static_cast<uint32_t>(in.vis[s] + dvis);
    child = parent;
    parent = in.parent;
  }
}

size_t SeqTree::total_index(Pos p) const {
  size_t t = p.off;
  const Leaf& l = leaf_at(p.leaf);
  for (uint32_t r = 0; r < p.run; ++r) t += l.runs[r].len;
  uint32_t child = p.leaf;
  for (uint32_t parent = multi_.get() ? multi_->links[p.leaf].parent : kNone; parent != kNone;
       child = parent, parent = multi_->inners[parent].parent) {
    const Inner& in = multi_->inners[parent];
    // At each level the siblings left of the path lie wholly before p, so their totals are added
    // without visiting them.
    for (uint32_t s = 0; in.child[s] != child; ++s) t += in.tot[s];
  }
  return t;
}

size_t SeqTree::visible_index(Pos p) const {
  const Leaf& l = leaf_at(p.leaf);
  // An offset inside a deleted run adds nothing: after a visible run of 4, any place in a
  // following deleted run has index 4. p.run may also be one past the last run.
  size_t v = p.run < l.runs.size() && l.runs[p.run].visible ? p.off : 0;
  for (uint32_t r = 0; r < p.run; ++r) v += l.runs[r].visible ? l.runs[r].len : 0;
  uint32_t child = p.leaf;
  for (uint32_t parent = multi_.get() ? multi_->links[p.leaf].parent : kNone; parent != kNone;
       child = parent, parent = multi_->inners[parent].parent) {
    const Inner& in = multi_->inners[parent];
    for (uint32_t s = 0; in.child[s] != child; ++s) v += in.vis[s];
  }
  return v;
}

size_t SeqTree::visible_before(size_t total) const {
  // Past this point an element exists at index `total`, so the descent ends in the leaf holding
  // it.
  if (total >= size()) return visible();
  size_t v = 0;
  uint32_t node = multi_.get() ? multi_->root : kNone;
  uint32_t leaf = 0;
  while (node != kNone) {
    const Inner& in = multi_->inners[node];
    uint32_t s = 0;
    while (s + 1 < in.n && total >= in.tot[s]) total -= in.tot[s], v += in.vis[s++];
    if (in.leaves) {
      leaf = in.child[s];
      break;
    }
    node = in.child[s];
  }
  for (const SeqRun& r : leaf_at(leaf).runs) {
    if (total == 0) break;
    // The last run may count in part: with runs of 4 visible, 3 deleted and 5 visible, total = 9
    // gives 4 + 0 + 2 = 6.
    size_t n = std::min<size_t>(total, r.len);
    v += r.visible ? n : 0;
    total -= n;
  }
  return v;
}

}  // namespace crdt
