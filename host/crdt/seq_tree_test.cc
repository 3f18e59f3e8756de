#include "host/crdt/seq_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "host/crdt/elem_regs.h"
#include "host/crdt/string_arena.h"

namespace crdt {
namespace {

// Ids order by their value: a larger id goes first among concurrent inserts.
bool after(uint64_t a, uint64_t b) { return a > b; }

// One element per character, inserted one by one with the RGA rule: the representation
// runs replace, kept here as the reference.
struct Elem {
  uint64_t id;
  std::string ch;
  bool visible;
};

class Model {
 public:
  bool insert_after(uint64_t ref, uint64_t id, const std::string& ch) {
    size_t p = 0;
    if (ref != 0) {
      auto it =
          std::find_if(elems_.begin(), elems_.end(), [&](const Elem& x) { return x.id == ref; });
      if (it == elems_.end()) return false;
      p = static_cast<size_t>(it - elems_.begin()) + 1;
    }
    while (p < elems_.size() && after(elems_[p].id, id)) ++p;
    elems_.insert(elems_.begin() + static_cast<std::ptrdiff_t>(p), Elem{id, ch, true});
    return true;
  }
  void set_visible(uint64_t id, bool visible) {
    for (auto& e : elems_) {
      if (e.id == id) e.visible = visible;
    }
  }
  const std::vector<Elem>& elems() const { return elems_; }

 private:
  std::vector<Elem> elems_;
};

// Every query of the tree against the model.
void expect_same(const SeqTree& tree, const Model& model, const std::string& arena) {
  const auto& want = model.elems();
  std::vector<Elem> got;
  tree.for_each_run([&](const SeqRun& r) {
    uint32_t at = r.value;
    for (uint32_t k = 0; k < r.len; ++k) {
      auto c = static_cast<unsigned char>(arena[at]);
      uint32_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
      got.push_back({r.id + k * kIdStride, arena.substr(at, n), r.visible != 0});
      at += n;
    }
    EXPECT_EQ(at, r.value + r.bytes);
  });
  ASSERT_EQ(got.size(), want.size());
  ASSERT_EQ(tree.size(), want.size());
  size_t visible = 0;
  std::vector<size_t> visible_at;
  for (size_t i = 0; i < want.size(); ++i) {
    ASSERT_EQ(got[i].id, want[i].id) << "at " << i;
    ASSERT_EQ(got[i].ch, want[i].ch) << "at " << i;
    ASSERT_EQ(got[i].visible, want[i].visible) << "at " << i;
    auto pos = tree.locate(want[i].id);
    ASSERT_TRUE(pos.has_value()) << "id " << want[i].id;
    EXPECT_EQ(tree.id_at(*pos), want[i].id);
    EXPECT_EQ(tree.total_index(*pos), i);
    EXPECT_EQ(tree.visible_index(*pos), visible);
    EXPECT_EQ(tree.visible_before(i), visible);
    EXPECT_EQ(arena.substr(tree.byte_at(*pos, arena), want[i].ch.size()), want[i].ch);
    if (want[i].visible) {
      ++visible;
      visible_at.push_back(i);
    }
  }
  ASSERT_EQ(tree.visible(), visible);
  EXPECT_EQ(tree.visible_before(want.size()), visible);
  for (size_t i = 0; i < visible_at.size(); ++i) {
    EXPECT_EQ(tree.id_at(tree.at_visible(i)), want[visible_at[i]].id) << "visible " << i;
  }
}

// Random runs of text (typed on after the last insert so runs grow, inserted inside other
// runs, or at the start, by several actors with unordered counters so that concurrent
// inserts are ordered by the skip rule), deletes and undeletes, against the per-character
// model. Enough elements for leaf and inner splits.
TEST(SeqTree, RunsAgreeWithPerCharacterReference) {
  const std::vector<std::string> chars = {"a", "b", "é", "中", "😀"};
  for (uint32_t seed : {1u, 2u, 3u, 4u}) {
    std::mt19937 rng(seed);
    SeqTree tree;
    Model model;
    std::string arena;
    std::vector<uint64_t> ids;
    std::set<uint64_t> used;
    uint64_t last = 0;
    for (int step = 0; step < 6000; ++step) {
      const uint32_t roll = rng() % 100;
      if (ids.empty() || roll < 65) {
        const uint32_t len = 1 + rng() % (rng() % 8 == 0 ? 40 : 4);
        const uint32_t where = rng() % 10;
        uint64_t ref = 0;
        uint64_t id = 0;
        if (!ids.empty() && where < 5 && !used.count(last + kIdStride)) {
          ref = last;  // typing on: continues the last run
          id = last + kIdStride;
        } else {
          ref = ids.empty() || where == 9 ? 0 : ids[rng() % ids.size()];
          id = pack_id(1 + rng() % 1000000, 1 + rng() % 4);
        }
        bool fresh = true;
        for (uint32_t k = 0; k < len; ++k) fresh = fresh && !used.count(id + k * kIdStride);
        if (!fresh) continue;
        SeqRun run{id, static_cast<uint32_t>(arena.size()), 0, len, 1};
        uint64_t model_ref = ref;
        for (uint32_t k = 0; k < len; ++k) {
          const std::string& ch = chars[rng() % (rng() % 4 == 0 ? chars.size() : 2)];
          arena += ch;
          ASSERT_TRUE(model.insert_after(model_ref, id + k * kIdStride, ch));
          model_ref = id + k * kIdStride;
          used.insert(id + k * kIdStride);
          ids.push_back(id + k * kIdStride);
        }
        run.bytes = static_cast<uint32_t>(arena.size()) - run.value;
        ASSERT_TRUE(tree.insert_after(ref, run, after, arena));
        last = id + (len - 1) * kIdStride;
      } else {
        const uint64_t id = ids[rng() % ids.size()];
        const bool visible = roll >= 95;  // mostly deletes, some undeletes
        auto pos = tree.locate(id);
        ASSERT_TRUE(pos.has_value());
        tree.set_visible(*pos, visible, arena);
        model.set_visible(id, visible);
      }
      if (step % 1000 == 999) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step));
        expect_same(tree, model, arena);
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
    expect_same(tree, model, arena);
    // Typing and backspacing keep runs long: far fewer runs than characters.
    EXPECT_LT(tree.runs(), tree.size() / 2);
  }
}

TEST(SeqTree, TypingGrowsOneRunAndBackspacesRejoinAsOneTombstone) {
  SeqTree tree;
  std::string arena;
  uint64_t ref = 0;
  for (uint64_t c = 1; c <= 500; ++c) {
    arena += 'x';
    ASSERT_TRUE(
        tree.insert_after(ref, SeqRun{pack_id(c, 1), uint32_t(c - 1), 1, 1, 1}, after, arena));
    ref = pack_id(c, 1);
  }
  EXPECT_EQ(tree.runs(), 1u);
  for (uint64_t c = 500; c > 400; --c) tree.set_visible(*tree.locate(pack_id(c, 1)), false, arena);
  EXPECT_EQ(tree.runs(), 2u);
  EXPECT_EQ(tree.visible(), 400u);
  EXPECT_FALSE(tree.locate(pack_id(501, 1)).has_value());
  EXPECT_FALSE(tree.locate(pack_id(3, 2)).has_value());
}

// Counts past 2^31 in leaves and inner nodes, up to the bound, without a cost per element:
// runs of many elements (list runs, which never join).
TEST(SeqTree, CountsHoldUpToTheirBoundAndAnInsertPastItIsRefused) {
  SeqTree tree;
  constexpr uint32_t kLen = 1u << 25;
  uint64_t counter = 1, ref = 0;
  auto append = [&](uint32_t len) {
    const uint64_t id = pack_id(counter, 1);
    if (!tree.insert_after(ref, SeqRun{id, 0, 0, len, 1}, after, {})) return false;
    counter += len;
    ref = id + (len - 1) * kIdStride;
    return true;
  };
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(append(kLen));  // more than one leaf
  const uint32_t rest = static_cast<uint32_t>(SeqTree::kMaxElements - tree.size());
  ASSERT_TRUE(append(rest));
  EXPECT_EQ(tree.size(), SeqTree::kMaxElements);
  EXPECT_FALSE(append(1));
  EXPECT_EQ(tree.size(), SeqTree::kMaxElements);
  EXPECT_EQ(tree.runs(), 101u);
  EXPECT_EQ(tree.id_at(tree.at_visible(SeqTree::kMaxElements - 1)), ref);
  const uint64_t middle = uint64_t{3} << 30;  // past 2^31, in run 96
  auto pos = tree.locate(pack_id(1 + middle, 1));
  ASSERT_TRUE(pos);
  EXPECT_EQ(tree.visible_index(*pos), middle);
  tree.set_visible(*pos, false, {});
  EXPECT_EQ(tree.visible(), SeqTree::kMaxElements - 1);
  EXPECT_EQ(tree.visible_before(middle + 1), middle);
  EXPECT_EQ(tree.id_at(tree.at_visible(middle)), pack_id(2 + middle, 1));
}

// Editing at a cursor as a person does: typing, backspaces and forward deletes at the edges
// of runs (the element moves into the deleted run beside it), in many runs so that the run
// index is in use, with a lookup by visible index after every edit (its fingers must follow
// each edit) and the whole tree checked against the model now and then.
TEST(SeqTree, CursorEditsAgreeWithPerCharacterReference) {
  const std::vector<std::string> chars = {"a", "é", "中", "😀"};
  std::mt19937 rng(7);
  SeqTree tree;
  Model model;
  std::string arena;
  std::vector<uint64_t> visible_ids;  // the model's visible elements, in order
  uint64_t counter = 1;
  size_t cursor = 0;
  for (int step = 0; step < 20000; ++step) {
    const uint32_t roll = rng() % 100;
    if (roll < 8 || visible_ids.empty()) {
      cursor = visible_ids.empty() ? 0 : rng() % (visible_ids.size() + 1);
    }
    if (roll < 60 || visible_ids.empty()) {  // type one character at the cursor
      const uint64_t ref = cursor == 0 ? 0 : visible_ids[cursor - 1];
      const uint64_t id = pack_id(counter++, 1 + rng() % 2);
      const std::string& ch = chars[rng() % (rng() % 3 == 0 ? chars.size() : 1)];
      SeqRun run{id, static_cast<uint32_t>(arena.size()), static_cast<uint32_t>(ch.size()), 1, 1};
      arena += ch;
      ASSERT_TRUE(model.insert_after(ref, id, ch));
      ASSERT_TRUE(tree.insert_after(ref, run, after, arena));
      visible_ids.insert(visible_ids.begin() + static_cast<std::ptrdiff_t>(cursor), id);
      ++cursor;
    } else {  // backspace, or delete the character after the cursor
      const bool back = roll < 85 ? cursor > 0 : cursor == visible_ids.size();
      const size_t at = back ? cursor - 1 : cursor;
      if (at >= visible_ids.size()) continue;
      const SeqTree::Pos pos = tree.at_visible(at);
      ASSERT_EQ(tree.id_at(pos), visible_ids[at]) << "step " << step;
      tree.set_visible(pos, false, arena);
      model.set_visible(visible_ids[at], false);
      visible_ids.erase(visible_ids.begin() + static_cast<std::ptrdiff_t>(at));
      cursor = at;
    }
    ASSERT_EQ(tree.visible(), visible_ids.size());
    if (!visible_ids.empty()) {
      const size_t probe = rng() % visible_ids.size();
      ASSERT_EQ(tree.id_at(tree.at_visible(probe)), visible_ids[probe]) << "step " << step;
    }
    if (step % 2500 == 2499) {
      SCOPED_TRACE("step " + std::to_string(step));
      expect_same(tree, model, arena);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
  expect_same(tree, model, arena);
}

// List elements (runs of one) added as a document grows: at the end, always right after
// one element (each before the one added before it), or each after the one added before
// it in the middle. The order must match the model's and the leaves stay mostly full.
TEST(SeqTree, ListsGrownAtOnePlaceKeepTheirLeavesMostlyFull) {
  enum class Grow { kAtEnd, kAfterOneElement, kAfterTheLastAdded };
  constexpr int kElems = 4000;
  // Leaves of 64 runs split in halves would leave kElems / 32 of them.
  const std::vector<std::pair<Grow, size_t>> cases = {{Grow::kAtEnd, kElems / 62},
                                                      {Grow::kAfterOneElement, kElems / 50},
                                                      {Grow::kAfterTheLastAdded, kElems / 36}};
  for (const auto& [grow, max_leaves] : cases) {
    SCOPED_TRACE(static_cast<int>(grow));
    SeqTree tree;
    Model model;
    uint64_t counter = 1, last = 0;
    const uint64_t fixed = pack_id(100, 1);  // the 100th of the elements first appended
    for (int i = 0; i < kElems; ++i) {
      uint64_t ref = last;
      if (i >= 200 && grow == Grow::kAfterOneElement) ref = fixed;
      if (i == 200 && grow == Grow::kAfterTheLastAdded) ref = fixed;
      const uint64_t id = pack_id(counter++, 1);
      ASSERT_TRUE(tree.insert_after(ref, SeqRun{id, static_cast<uint32_t>(i), 0, 1, 1}, after, {}));
      ASSERT_TRUE(model.insert_after(ref, id, ""));
      last = id;
    }
    std::vector<uint64_t> got;
    tree.for_each_run([&](const SeqRun& r) { got.push_back(r.id); });
    ASSERT_EQ(got.size(), model.elems().size());
    for (size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i], model.elems()[i].id) << "at " << i;
      auto pos = tree.locate(got[i]);
      ASSERT_TRUE(pos);
      ASSERT_EQ(tree.total_index(*pos), i);
    }
    EXPECT_LE(tree.leaves(), max_leaves);
  }
}

TEST(SeqTree, InsertAfterAnUnknownElementChangesNothing) {
  SeqTree tree;
  ASSERT_TRUE(tree.insert_after(0, SeqRun{5, 0, 0, 1, 1}, after, {}));
  EXPECT_FALSE(tree.insert_after(99, SeqRun{6, 0, 0, 1, 1}, after, {}));
  EXPECT_EQ(tree.size(), 1u);
  EXPECT_FALSE(tree.locate(6).has_value());
}

// The store interns its keys in a StringArena (no test file of its own). Strings of every
// size: empty ones at a block's end, ones that fill a block exactly, ones longer than a
// block, one too long for the length beside its place; views stay valid as it grows and a
// copy reads the same.
TEST(StringArena, ReadsBackEveryStringAsAdded) {
  std::vector<std::string> want;
  const size_t sizes[] = {0, 5, 16379, 0, 0, 16384, 7, 20000, 0, 40000, 3, (size_t{1} << 24) + 9,
                          2};
  for (size_t n : sizes) {
    want.push_back(std::string(n, static_cast<char>('a' + want.size())));
  }
  StringArena arena;
  std::vector<std::string_view> first;
  for (const std::string& s : want) {
    arena.push_back(s);
    first.push_back(arena[arena.size() - 1]);
  }
  const StringArena copy = arena;
  ASSERT_EQ(arena.size(), want.size());
  ASSERT_EQ(copy.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(arena[i], want[i]) << i;
    EXPECT_EQ(arena[i].data(), first[i].data()) << i;
    EXPECT_EQ(copy[i], want[i]) << i;
  }
}

// A list's registers, short and past the move to chunks: each reads back, also in a copy
// and after a move, and stays where it is as the list grows once in chunks.
TEST(ElemRegs, ReadBackAsAddedShortAndLong) {
  for (uint32_t n : {1u, 3u, 256u, 257u, 1000u}) {
    SCOPED_TRACE(n);
    ElemRegs regs;
    const Register* kept = nullptr;
    for (uint32_t i = 0; i < n; ++i) {
      regs.emplace_back(RegEntry{pack_id(i + 1, 1), i, 0xffffffffu});
      if (i == 300) kept = &regs[300];
    }
    ElemRegs copy = regs;
    ElemRegs moved = std::move(regs);
    ASSERT_EQ(copy.size(), n);
    ASSERT_EQ(moved.size(), n);
    for (uint32_t i = 0; i < n; ++i) {
      ASSERT_EQ(copy[i].front().value, i);
      ASSERT_EQ(moved[i].front().id, pack_id(i + 1, 1));
    }
    if (kept) {
      EXPECT_EQ(kept, &moved[300]);
    }
    copy = moved;
    EXPECT_EQ(copy[n - 1].front().value, n - 1);
  }
}

}  // namespace
}  // namespace crdt
