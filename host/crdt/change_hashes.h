// The hashes of a document's changes, in about a third of their 32 bytes each: a long
// session's history is mostly changes no one names again. The last kRecent hashes are
// kept whole, and those of changes kEvery dependencies from the last kept on some path
// (so that recomputing an older hash from the log, which needs its dependencies' hashes,
// walks back at most kEvery levels, however the history branches); the others as 8-byte
// prefixes, which find a change by its hash. A prefix can be forged, so a match stands
// only once the whole hash, recomputed by the caller, is equal. Recomputed hashes are
// remembered in a small cache.
//
// The index that finds a change by its prefix costs 4 bytes a change: sorted runs of
// change indices ordered by prefix, merged as they grow (so that a lookup searches
// O(log n) runs), and the last few changes, not in a run yet, scanned.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "host/crdt/chunked.h"
#include "host/crdt/types.h"

namespace crdt {

class ChangeHashes {
 public:
  static constexpr uint32_t kRecent = 256;
  static constexpr uint32_t kEvery = 64;

  ChangeHashes() = default;
  ChangeHashes(const ChangeHashes& o);
  ChangeHashes& operator=(const ChangeHashes& o);
  ChangeHashes(ChangeHashes&&) noexcept = default;
  ChangeHashes& operator=(ChangeHashes&&) noexcept = default;

  size_t size() const { return prefix_.size(); }
  // Appends the hash of change size(), whose dependencies are `deps` (each < size()).
  void push_back(const ChangeHash& h, std::span<const uint32_t> deps);
  // Keeps the first n hashes (n <= size()).
  void truncate(size_t n);

  // Change ci's whole hash when it is held (kept or cached), else nullptr; valid until the
  // next push_back, truncate or remember.
  const ChangeHash* whole(uint32_t ci) const;
  // Caches the recomputed whole hash of change ci (< size()); the cache holds one hash in
  // kCache changes, the last remembered.
  void remember(uint32_t ci, const ChangeHash& h) const;

  // Whether lookups work: the index is built on first use and after a truncate.
  bool indexed() const { return indexed_; }
  void build_index() const;
  // The change whose hash is h: among those with h's prefix, the first (in change order)
  // that `is(ci)` confirms (is(ci): whether change ci's whole hash is h). The index must
  // be built.
  template <class Is>
  std::optional<uint32_t> find(const ChangeHash& h, Is is) const;

 private:
  static constexpr uint32_t kEmpty = 0xffffffffu;
  static constexpr size_t kCache = 64;
  // Changes past the runs are scanned until there are this many; they then make a run.
  static constexpr uint32_t kTail = 64;
  // A run keeps the prefix of one entry in kFence, so that a search first narrows down to
  // kFence entries without looking up the prefixes of scattered changes.
  static constexpr size_t kFence = 64;
  struct Run {
    std::vector<uint32_t> ci;     // by prefix, then change index
    std::vector<uint64_t> fence;  // the prefix of ci[k * kFence]
  };
  static uint64_t prefix_of(const ChangeHash& h);
  // Where in `run` the entries of prefix p start.
  size_t lower(const Run& run, uint64_t p) const;
  // Makes the changes past the runs a run, and merges runs so that each is larger than
  // the one after it.
  void seal_tail() const;
  Run make_run(std::vector<uint32_t> ci) const;

  Chunked<uint64_t> prefix_;
  // Per change: the most dependency levels down to a kept hash (or the first changes).
  Chunked<uint8_t, 4096> depth_;
  std::vector<ChangeHash> ring_;  // change ci's at ci % kRecent, for ci >= ring_from_
  uint32_t ring_from_ = 0;
  struct Kept {
    uint32_t ci;
    ChangeHash hash;
  };
  std::vector<Kept> kept_;  // in change order
  struct Cached {
    uint32_t ci = kEmpty;
    ChangeHash hash;
  };
  mutable std::unique_ptr<std::array<Cached, kCache>> cache_;  // change ci's at ci % kCache
  mutable std::vector<Run> runs_;  // in change order: each covers the changes after the last
  mutable uint32_t runs_end_ = 0;  // the changes from here on are in no run
  mutable bool indexed_ = false;
};

template <class Is>
std::optional<uint32_t> ChangeHashes::find(const ChangeHash& h, Is is) const {
  if (!indexed_) return std::nullopt;
  const uint64_t p = prefix_of(h);
  for (const Run& run : runs_) {
    for (size_t i = lower(run, p); i < run.ci.size() && prefix_[run.ci[i]] == p; ++i) {
      if (is(run.ci[i])) return run.ci[i];
    }
  }
  for (uint32_t ci = runs_end_; ci < prefix_.size(); ++ci) {
    if (prefix_[ci] == p && is(ci)) return ci;
  }
  return std::nullopt;
}

}  // namespace crdt
