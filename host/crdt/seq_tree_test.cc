#include "host/crdt/seq_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace crdt {
namespace {

// Ids order by their value: a larger id goes first among concurrent inserts.
bool after(uint64_t a, uint64_t b) { return a > b; }

// The same sequence as a plain vector: what SeqTree must agree with.
class Model {
 public:
  bool insert_after(uint64_t ref, const SeqElem& e) {
    size_t p = 0;
    if (ref != 0) {
      auto it =
          std::find_if(elems_.begin(), elems_.end(), [&](const SeqElem& x) { return x.id == ref; });
      if (it == elems_.end()) return false;
      p = static_cast<size_t>(it - elems_.begin()) + 1;
    }
    while (p < elems_.size() && after(elems_[p].id, e.id)) ++p;
    elems_.insert(elems_.begin() + static_cast<std::ptrdiff_t>(p), e);
    return true;
  }
  void set_visible(uint64_t id, bool visible) {
    for (auto& e : elems_) {
      if (e.id == id) e.visible = visible;
    }
  }
  const std::vector<SeqElem>& elems() const { return elems_; }

 private:
  std::vector<SeqElem> elems_;
};

// Every query of the tree against the model.
void expect_same(const SeqTree& tree, const Model& model) {
  const auto& want = model.elems();
  std::vector<SeqElem> got;
  tree.for_each([&](const SeqElem& e) { got.push_back(e); });
  ASSERT_EQ(got.size(), want.size());
  ASSERT_EQ(tree.size(), want.size());
  size_t visible = 0;
  std::vector<uint64_t> visible_ids;
  for (size_t i = 0; i < want.size(); ++i) {
    ASSERT_EQ(got[i].id, want[i].id) << "at " << i;
    ASSERT_EQ(got[i].value, want[i].value) << "at " << i;
    ASSERT_EQ(got[i].visible != 0, want[i].visible != 0) << "at " << i;
    auto pos = tree.locate(want[i].id);
    ASSERT_TRUE(pos.has_value()) << "id " << want[i].id;
    EXPECT_EQ(tree.at(*pos).id, want[i].id);
    EXPECT_EQ(tree.total_index(*pos), i);
    EXPECT_EQ(tree.visible_index(*pos), visible);
    EXPECT_EQ(tree.visible_before(i), visible);
    if (want[i].visible) {
      ++visible;
      visible_ids.push_back(want[i].id);
    }
  }
  ASSERT_EQ(tree.visible(), visible);
  EXPECT_EQ(tree.visible_before(want.size()), visible);
  for (size_t i = 0; i < visible_ids.size(); ++i) {
    EXPECT_EQ(tree.at(tree.at_visible(i)).id, visible_ids[i]) << "visible " << i;
  }
}

// Random inserts (at the start, after a random element, or typing on after the last
// insert), deletes and undeletes, checked against the model often enough to catch a
// split that loses or misplaces an element. Enough elements for leaf and inner splits.
TEST(SeqTree, AgreesWithAVectorUnderRandomEdits) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    std::mt19937 rng(seed);
    SeqTree tree;
    Model model;
    std::vector<uint64_t> ids;
    uint64_t last = 0;
    for (int step = 0; step < 9000; ++step) {
      const uint32_t roll = rng() % 100;
      if (ids.empty() || roll < 70) {
        uint64_t ref = 0;
        if (!ids.empty()) {
          const uint32_t where = rng() % 10;
          ref = where < 5 ? last : where < 9 ? ids[rng() % ids.size()] : 0;
        }
        // Ids are unique but not increasing, so concurrent-insert ordering is exercised.
        const uint64_t id = (uint64_t(rng() % 1000000) << 20) | static_cast<uint64_t>(step + 1);
        const SeqElem e{id, static_cast<uint32_t>(step), 1};
        ASSERT_EQ(tree.insert_after(ref, e, after), model.insert_after(ref, e));
        ids.push_back(id);
        last = id;
      } else {
        const uint64_t id = ids[rng() % ids.size()];
        const bool visible = roll >= 90;  // mostly deletes, some undeletes
        auto pos = tree.locate(id);
        ASSERT_TRUE(pos.has_value());
        tree.set_visible(*pos, visible);
        model.set_visible(id, visible);
      }
      if (step % 1500 == 1499) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step));
        expect_same(tree, model);
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
    expect_same(tree, model);
  }
}

TEST(SeqTree, InsertAfterAnUnknownElementChangesNothing) {
  SeqTree tree;
  ASSERT_TRUE(tree.insert_after(0, SeqElem{5, 0, 1}, after));
  EXPECT_FALSE(tree.insert_after(99, SeqElem{6, 0, 1}, after));
  EXPECT_EQ(tree.size(), 1u);
  EXPECT_FALSE(tree.locate(6).has_value());
}

}  // namespace
}  // namespace crdt
