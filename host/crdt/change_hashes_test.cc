#include "host/crdt/change_hashes.h"

#include <gtest/gtest.h>

namespace crdt {
namespace {

// A hash whose first 8 bytes are `prefix` and whose last byte is `tail`.
ChangeHash hash_of(uint8_t prefix, uint8_t tail) {
  std::array<uint8_t, 32> b{};
  b.fill(prefix);
  b[31] = tail;
  return ChangeHash(b);
}

TEST(ChangeHashes, EqualPrefixesAllFoundAndOnlyConfirmedOnesMatch) {
  // Changes 0 and 1 share a prefix (as a forger can make them); the filler pushes them
  // out of the hashes kept whole.
  std::vector<ChangeHash> all{hash_of(7, 1), hash_of(7, 2)};
  for (uint32_t i = 0; all.size() < 3 * ChangeHashes::kRecent; ++i) {
    std::array<uint8_t, 32> b{};
    for (int k = 0; k < 4; ++k) b[k] = static_cast<uint8_t>(i >> (8 * k));
    b[4] = 0xee;
    all.push_back(ChangeHash(b));
  }
  // One chain: each change depends on the one before.
  ChangeHashes hashes;
  auto push = [&](uint32_t ci) {
    const std::vector<uint32_t> deps = ci == 0 ? std::vector<uint32_t>{} : std::vector{ci - 1};
    hashes.push_back(all[ci], deps);
  };
  for (uint32_t ci = 0; ci < all.size(); ++ci) push(ci);
  hashes.build_index();
  EXPECT_FALSE(hashes.whole(1));
  auto is = [&](uint32_t ci) { return all[ci] == all[1]; };
  EXPECT_EQ(hashes.find(all[1], is), 1u);
  EXPECT_EQ(hashes.find(all[0], [&](uint32_t ci) { return all[ci] == all[0]; }), 0u);
  // Same prefix, no change confirms it.
  EXPECT_FALSE(hashes.find(hash_of(7, 3), [](uint32_t) { return false; }));
  EXPECT_FALSE(hashes.find(hash_of(8, 3), [](uint32_t) { return true; }));

  // Whole hashes: the recent ones, one in kEvery along the chain, and what was
  // remembered; a cut drops what lies past it and the index until it is built again.
  const auto n = static_cast<uint32_t>(all.size());
  ASSERT_TRUE(hashes.whole(n - 1) && hashes.whole(n - ChangeHashes::kRecent));
  ASSERT_TRUE(hashes.whole(ChangeHashes::kEvery));
  EXPECT_EQ(*hashes.whole(n - 1), all[n - 1]);
  EXPECT_EQ(*hashes.whole(n - ChangeHashes::kRecent), all[n - ChangeHashes::kRecent]);
  EXPECT_FALSE(hashes.whole(n - ChangeHashes::kRecent - 1));
  EXPECT_FALSE(hashes.whole(ChangeHashes::kEvery - 1));
  EXPECT_EQ(*hashes.whole(ChangeHashes::kEvery), all[ChangeHashes::kEvery]);
  hashes.remember(3, all[3]);
  ASSERT_TRUE(hashes.whole(3));
  EXPECT_EQ(*hashes.whole(3), all[3]);
  hashes.truncate(ChangeHashes::kEvery + 1);
  EXPECT_FALSE(hashes.indexed());
  EXPECT_TRUE(hashes.whole(3));  // remembered, and still there
  EXPECT_FALSE(hashes.whole(ChangeHashes::kEvery + 1));
  ASSERT_TRUE(hashes.whole(ChangeHashes::kEvery));
  EXPECT_EQ(*hashes.whole(ChangeHashes::kEvery), all[ChangeHashes::kEvery]);
  push(ChangeHashes::kEvery + 1);
  hashes.build_index();
  const ChangeHash& next = all[ChangeHashes::kEvery + 1];
  EXPECT_EQ(hashes.find(next, [&](uint32_t ci) { return all[ci] == next; }),
            ChangeHashes::kEvery + 1);
}

// Two chains that never meet, their changes interleaved: each keeps a whole hash every
// kEvery of its own changes, so that no old change is more than kEvery levels from one.
TEST(ChangeHashes, EachBranchKeepsItsOwnWholeHashes) {
  ChangeHashes hashes;
  constexpr uint32_t kChanges = 8 * ChangeHashes::kEvery + ChangeHashes::kRecent;
  std::vector<ChangeHash> all;
  for (uint32_t ci = 0; ci < kChanges; ++ci) {
    std::array<uint8_t, 32> b{};
    b[0] = static_cast<uint8_t>(ci);
    b[1] = static_cast<uint8_t>(ci >> 8);
    all.push_back(ChangeHash(b));
    const std::vector<uint32_t> deps = ci < 2 ? std::vector<uint32_t>{} : std::vector{ci - 2};
    hashes.push_back(all.back(), deps);
  }
  for (uint32_t branch = 0; branch < 2; ++branch) {
    uint32_t run = 0;  // changes of the branch since the last whole one
    for (uint32_t ci = branch; ci + ChangeHashes::kRecent < kChanges; ci += 2) {
      run = hashes.whole(ci) ? 0 : run + 1;
      EXPECT_LE(run, ChangeHashes::kEvery) << ci;
    }
  }
}

// Change ci's hash, its prefix spread over all 64 bits: every fifth repeats an earlier
// prefix (a forger's), so that equal prefixes sit in different runs of the index; the
// whole hashes all differ. (The filler of the first test crowds prefixes into a few bits
// instead.)
ChangeHash spread_hash(uint32_t ci) {
  std::array<uint8_t, 32> b{};
  const uint32_t p = ci % 5 == 4 ? ci / 7 : ci * 2654435761u;
  for (int k = 0; k < 8; ++k) b[k] = static_cast<uint8_t>((p * (k + 1u)) >> (8 * (k % 4)));
  b[29] = static_cast<uint8_t>(ci >> 16);
  b[30] = static_cast<uint8_t>(ci >> 8);
  b[31] = static_cast<uint8_t>(ci);
  return ChangeHash(b);
}

// Indexed as they come: the changes pass through the scanned tail and runs merged at
// every size, and each must be found by its whole hash.
TEST(ChangeHashes, FindsEveryChangeIndexedAsItComes) {
  ChangeHashes hashes;
  std::vector<ChangeHash> all;
  auto find = [&](const ChangeHash& h) {
    return hashes.find(h, [&](uint32_t ci) { return all[ci] == h; });
  };
  for (uint32_t ci = 0; ci < 100; ++ci) {
    all.push_back(spread_hash(ci));
    hashes.push_back(all.back(), {});
  }
  hashes.build_index();
  constexpr uint32_t kChanges = 3000;
  for (uint32_t ci = 100; ci < kChanges; ++ci) {
    all.push_back(spread_hash(ci));
    hashes.push_back(all.back(), {});
    // The newest change and an older one, found as each shape of the runs goes by.
    ASSERT_EQ(find(all[ci]), ci);
    ASSERT_EQ(find(all[ci / 3]), ci / 3);
  }
  for (uint32_t ci = 0; ci < kChanges; ++ci) ASSERT_EQ(find(all[ci]), ci) << ci;
  // Absent: a prefix no change has, and one many have but no whole hash confirms.
  EXPECT_FALSE(find(spread_hash(kChanges)));
  EXPECT_FALSE(hashes.find(all[4], [](uint32_t) { return false; }));
  // Cut back, the index is built again over what is left.
  hashes.truncate(kChanges / 2);
  hashes.build_index();
  EXPECT_EQ(find(all[kChanges / 2 - 1]), kChanges / 2 - 1);
  EXPECT_FALSE(find(all[kChanges / 2]));
}

// Past the most changes one run covers: indexed at once, then as they come.
TEST(ChangeHashes, FindsChangesBeyondTheLongestRun) {
  constexpr uint32_t kHalf = 70000;
  ChangeHashes hashes;
  std::vector<ChangeHash> all;
  auto push_until = [&](uint32_t n) {
    while (all.size() < n) {
      all.push_back(spread_hash(static_cast<uint32_t>(all.size())));
      hashes.push_back(all.back(), {});
    }
  };
  push_until(kHalf);
  hashes.build_index();
  push_until(2 * kHalf);
  for (uint32_t ci = 0; ci < all.size(); ci += 7) {
    ASSERT_EQ(hashes.find(all[ci], [&](uint32_t c) { return all[c] == all[ci]; }), ci) << ci;
  }
  EXPECT_FALSE(hashes.find(spread_hash(2 * kHalf), [](uint32_t) { return true; }));
}

}  // namespace
}  // namespace crdt
