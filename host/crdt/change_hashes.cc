#include "host/crdt/change_hashes.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

namespace crdt {

ChangeHashes::ChangeHashes(const ChangeHashes& o)
    : prefix_(o.prefix_),
      depth_(o.depth_),
      ring_(o.ring_),
      ring_from_(o.ring_from_),
      kept_(o.kept_) {
  // The cache and the index are rebuilt on demand: a copy starts without them.
}

ChangeHashes& ChangeHashes::operator=(const ChangeHashes& o) {
  if (this != &o) *this = ChangeHashes(o);
  return *this;
}

uint64_t ChangeHashes::prefix_of(const ChangeHash& h) {
  uint64_t p;
  std::memcpy(&p, h.bytes().data(), sizeof p);
  return p;
}

void ChangeHashes::push_back(const ChangeHash& h, std::span<const uint32_t> deps) {
  const auto ci = static_cast<uint32_t>(prefix_.size());
  prefix_.push_back(prefix_of(h));
  uint32_t depth = 0;
  for (uint32_t d : deps) depth = std::max<uint32_t>(depth, depth_[d] + 1u);
  if (depth >= kEvery) {
    kept_.push_back({ci, h});
    depth = 0;
  }
  depth_.push_back(static_cast<uint8_t>(depth));
  const size_t at = ci % kRecent;
  if (at >= ring_.size()) ring_.resize(at + 1);
  ring_[at] = h;
  if (ci >= kRecent) ring_from_ = std::max(ring_from_, ci + 1 - kRecent);
  if (cache_) (*cache_)[ci % kCache].ci = kEmpty;
  if (indexed_ && prefix_.size() - runs_end_ >= kTail) seal_tail();
}

void ChangeHashes::truncate(size_t n) {
  if (n >= prefix_.size()) return;
  prefix_.truncate(n);
  depth_.truncate(n);
  ring_from_ = std::min<uint32_t>(ring_from_, static_cast<uint32_t>(n));
  while (!kept_.empty() && kept_.back().ci >= n) kept_.pop_back();
  if (cache_) {
    for (Cached& c : *cache_) {
      if (c.ci != kEmpty && c.ci >= n) c.ci = kEmpty;
    }
  }
  runs_ = {};  // rebuilt on the next lookup
  runs_end_ = 0;
  indexed_ = false;
}

const ChangeHash* ChangeHashes::whole(uint32_t ci) const {
  if (ci >= prefix_.size()) return nullptr;
  if (ci >= ring_from_) return &ring_[ci % kRecent];
  auto k = std::lower_bound(kept_.begin(), kept_.end(), ci,
                            [](const Kept& a, uint32_t b) { return a.ci < b; });
  if (k != kept_.end() && k->ci == ci) return &k->hash;
  if (cache_ && (*cache_)[ci % kCache].ci == ci) return &(*cache_)[ci % kCache].hash;
  return nullptr;
}

void ChangeHashes::remember(uint32_t ci, const ChangeHash& h) const {
  if (!cache_) cache_ = std::make_unique<std::array<Cached, kCache>>();
  (*cache_)[ci % kCache] = {ci, h};
}

void ChangeHashes::build_index() const {
  if (indexed_) return;
  indexed_ = true;
  runs_ = {};
  runs_end_ = static_cast<uint32_t>(prefix_.size());
  // Sorted with the prefixes at hand (a transient copy): looking each up in prefix_ would
  // cost a miss per comparison in a long history.
  std::vector<std::pair<uint64_t, uint32_t>> by_prefix;
  std::vector<uint32_t> ci;
  for (uint32_t base = 0; base < runs_end_; base += kMaxRun) {
    const uint32_t end = static_cast<uint32_t>(std::min<size_t>(runs_end_, base + kMaxRun));
    by_prefix.clear();
    for (uint32_t c = base; c < end; ++c) by_prefix.push_back({prefix_[c], c});
    std::sort(by_prefix.begin(), by_prefix.end());
    ci.clear();
    for (const auto& [p, c] : by_prefix) ci.push_back(c);
    runs_.push_back(make_run(base, ci));
  }
}

namespace {

// The first i in [0, n) where below(i) is false (below holds for a prefix of them), found
// from `guess` outwards in steps that double: near the guess in a few reads, and in
// O(log n) reads however far off it is.
template <class Below>
size_t gallop(size_t n, size_t guess, Below below) {
  size_t lo = guess, hi = guess;
  size_t step = 1;
  if (guess < n && below(guess)) {
    lo = hi = guess + 1;
    while (hi < n && below(hi)) {
      lo = hi + 1;
      hi = std::min(n, hi + step);
      step *= 2;
    }
  } else {
    while (lo > 0 && !below(lo - 1)) {
      hi = lo - 1;
      lo = hi > step ? hi - step : 0;
      step *= 2;
    }
  }
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (below(mid)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

}  // namespace

size_t ChangeHashes::lower(const Run& run, uint64_t p) const {
  // Hashes spread evenly: the entries of p's top bits lie near their share of the run.
  // Among them (a few, or a forger's crowd), p's are found by the prefixes themselves.
  const std::vector<uint32_t>& e = run.entry;
  const uint32_t k = top(p);
  const size_t from =
      gallop(e.size(), (size_t{k} * e.size()) >> 16, [&](size_t i) { return e[i] >> 16 < k; });
  const size_t to = gallop(e.size(), from, [&](size_t i) { return e[i] >> 16 <= k; });
  return gallop(to, from,
                [&](size_t i) { return i < from || prefix_[run.base + (e[i] & 0xffff)] < p; });
}

ChangeHashes::Run ChangeHashes::make_run(uint32_t base, const std::vector<uint32_t>& ci) const {
  Run run;
  run.base = base;
  run.entry.reserve(ci.size());
  for (uint32_t c : ci) run.entry.push_back(top(prefix_[c]) << 16 | (c - base));
  return run;
}

void ChangeHashes::seal_tail() const {
  const auto end = static_cast<uint32_t>(prefix_.size());
  uint32_t base = runs_end_;
  std::vector<uint32_t> tail(end - base);
  for (uint32_t ci = base; ci < end; ++ci) tail[ci - base] = ci;
  auto before = [&](uint32_t a, uint32_t b) {
    return prefix_[a] < prefix_[b] || (prefix_[a] == prefix_[b] && a < b);
  };
  std::sort(tail.begin(), tail.end(), before);
  runs_end_ = end;
  // Equal sizes merge, as the digits of a binary counter carry, up to kMaxRun: n changes
  // make at most log2(kMaxRun / kTail) + 1 runs per kMaxRun, and each change is copied
  // that many times in all.
  std::vector<uint32_t> merged;
  while (!runs_.empty() && runs_.back().entry.size() <= tail.size() &&
         runs_.back().entry.size() + tail.size() <= kMaxRun) {
    const Run& last = runs_.back();
    merged.clear();
    merged.reserve(last.entry.size() + tail.size());
    size_t i = 0;
    for (uint32_t c : tail) {
      while (i < last.entry.size() && before(last.at(i), c)) merged.push_back(last.at(i++));
      merged.push_back(c);
    }
    while (i < last.entry.size()) merged.push_back(last.at(i++));
    base = last.base;
    runs_.pop_back();
    tail.swap(merged);
  }
  runs_.push_back(make_run(base, tail));
}

}  // namespace crdt
