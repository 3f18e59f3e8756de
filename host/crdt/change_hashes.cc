#include "host/crdt/change_hashes.h"

#include <algorithm>
#include <bit>
#include <cstring>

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

size_t ChangeHashes::slot(uint64_t prefix) const {
  // The high bits of the product depend on every bit of the prefix: prefixes made to
  // agree in some bits do not crowd one run of slots.
  const int bits = std::countr_zero(slots_.size());
  return bits == 0 ? 0 : (prefix * 0x9E3779B97F4A7C15ull) >> (64 - bits);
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
  if (indexed_) index(ci);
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
  slots_ = {};  // rebuilt on the next lookup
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
  slots_ = {};
  for (uint32_t ci = 0; ci < prefix_.size(); ++ci) index(ci);
}

void ChangeHashes::index(uint32_t ci) const {
  if ((ci + 1) * 4 > slots_.size() * 3) {
    std::vector<uint32_t> old = std::move(slots_);
    slots_.assign(old.empty() ? 16 : old.size() * 2, kEmpty);
    for (uint32_t o : old) {
      if (o != kEmpty) index(o);
    }
  }
  size_t i = slot(prefix_[ci]);
  while (slots_[i] != kEmpty) i = (i + 1) & (slots_.size() - 1);
  slots_[i] = ci;
}

}  // namespace crdt
