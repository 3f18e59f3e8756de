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
// changes ordered by prefix, each over a range of at most 64K changes and merged as they
// grow (so that a lookup searches O(log n) runs, and one per 64K changes in a long
// history), and the last few changes, not in a run yet, scanned.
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
  // The change whose hash is h: among those with h's prefix, one that `is(ci)` confirms
  // (is(ci): whether change ci's whole hash is h). The index must be built.
  template <class Is>
  std::optional<uint32_t> find(const ChangeHash& h, Is is) const;

 private:
  static constexpr uint32_t kEmpty = 0xffffffffu;
  static constexpr size_t kCache = 64;
  // Changes past the runs are scanned until there are this many; they then make a run.
  static constexpr uint32_t kTail = 64;
  static constexpr size_t kMaxRun = 1u << 16;
  struct Run {
    uint32_t base = 0;  // the first change of the run's range
    // By prefix, then change: the prefix's top 16 bits over the change's offset from base,
    // so that a search reads the run alone until the few changes those bits match.
    std::vector<uint32_t> entry;
    uint32_t at(size_t i) const { return base + (entry[i] & 0xffff); }
  };
  static uint32_t top(uint64_t prefix) { return static_cast<uint32_t>(prefix >> 48); }
  static uint64_t prefix_of(const ChangeHash& h);
  // Where in `run` the entries of prefix p start.
  size_t lower(const Run& run, uint64_t p) const;
  // Makes the changes past the runs a run, and merges runs so that each is larger than
  // the one after it.
  void seal_tail() const;
  // The run of changes [base, base + ci.size()), their indices sorted as `before`.
  Run make_run(uint32_t base, const std::vector<uint32_t>& ci) const;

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
  // Newest first: the hashes looked up that are known are mostly recent dependencies.
  for (auto ci = static_cast<uint32_t>(prefix_.size()); ci-- > runs_end_;) {
    if (prefix_[ci] == p && is(ci)) return ci;
  }
  for (auto run = runs_.rbegin(); run != runs_.rend(); ++run) {
    for (size_t i = lower(*run, p);
         i < run->entry.size() && run->entry[i] >> 16 == top(p) && prefix_[run->at(i)] == p; ++i) {
      if (is(run->at(i))) return run->at(i);
    }
  }
  return std::nullopt;
}

}  // namespace crdt
