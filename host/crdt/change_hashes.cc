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
  if (prefix_.size() == 0) return;
  // Sorted with the prefixes at hand (a transient copy): looking each up in prefix_ would
  // cost a miss per comparison in a long history.
  std::vector<std::pair<uint64_t, uint32_t>> by_prefix(prefix_.size());
  for (uint32_t ci = 0; ci < prefix_.size(); ++ci) by_prefix[ci] = {prefix_[ci], ci};
  std::sort(by_prefix.begin(), by_prefix.end());
  std::vector<uint32_t> ci(by_prefix.size());
  for (size_t i = 0; i < ci.size(); ++i) ci[i] = by_prefix[i].second;
  runs_.push_back(make_run(std::move(ci)));
}

size_t ChangeHashes::lower(const Run& run, uint64_t p) const {
  // The last fence below p: the entries of p start after it, within kFence entries (or
  // at the fence that equals p, when entries of p cross it).
  auto f = std::lower_bound(run.fence.begin(), run.fence.end(), p);
  if (f == run.fence.begin()) return 0;
  const size_t from = static_cast<size_t>(f - run.fence.begin() - 1) * kFence;
  const size_t to = std::min(from + kFence, run.ci.size());
  return static_cast<size_t>(std::partition_point(run.ci.begin() + from, run.ci.begin() + to,
                                                  [&](uint32_t ci) { return prefix_[ci] < p; }) -
                             run.ci.begin());
}

ChangeHashes::Run ChangeHashes::make_run(std::vector<uint32_t> ci) const {
  Run run;
  run.fence.reserve((ci.size() + kFence - 1) / kFence);
  for (size_t i = 0; i < ci.size(); i += kFence) run.fence.push_back(prefix_[ci[i]]);
  run.ci = std::move(ci);
  return run;
}

void ChangeHashes::seal_tail() const {
  const auto end = static_cast<uint32_t>(prefix_.size());
  std::vector<uint32_t> tail(end - runs_end_);
  for (uint32_t ci = runs_end_; ci < end; ++ci) tail[ci - runs_end_] = ci;
  auto before = [&](uint32_t a, uint32_t b) {
    return prefix_[a] < prefix_[b] || (prefix_[a] == prefix_[b] && a < b);
  };
  std::sort(tail.begin(), tail.end(), before);
  runs_end_ = end;
  // Equal sizes merge, as the digits of a binary counter carry: n changes make at most
  // log2(n / kTail) + 1 runs, and each change is copied that many times in all.
  while (!runs_.empty() && runs_.back().ci.size() <= tail.size()) {
    std::vector<uint32_t> merged;
    merged.reserve(runs_.back().ci.size() + tail.size());
    std::merge(runs_.back().ci.begin(), runs_.back().ci.end(), tail.begin(), tail.end(),
               std::back_inserter(merged), before);
    runs_.pop_back();
    tail = std::move(merged);
  }
  runs_.push_back(make_run(std::move(tail)));
}

}  // namespace crdt
