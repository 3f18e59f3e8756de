// Whole-document bytes: "VRNd\x01" then one zstd frame holding every change in a canonical
// causal order (so that replicas with the same changes save the same bytes).
#include <zstd.h>

#include <algorithm>
#include <queue>

#include "host/crdt/codec.h"
#include "host/crdt/doc_state.h"

namespace crdt {
namespace {

constexpr size_t kMaxDocBytes = size_t{64} << 20;  // decompressed

// Topological order of the change log, ties broken by (actor bytes, seq).
std::vector<uint32_t> canonical_order(const Document::Impl& d) {
  size_t n = d.changes_.size();
  std::vector<std::vector<uint32_t>> dependents(n);
  std::vector<uint32_t> missing(n, 0);
  for (uint32_t ci = 0; ci < n; ++ci) {
    const ChangeRec& c = d.changes_[ci];
    missing[ci] = c.dep_n;
    for (uint32_t k = 0; k < c.dep_n; ++k) dependents[d.deps_[c.dep_off + k]].push_back(ci);
  }
  auto later = [&](uint32_t a, uint32_t b) {
    const ChangeRec& x = d.changes_[a];
    const ChangeRec& y = d.changes_[b];
    if (x.actor != y.actor) return d.rank_[x.actor] > d.rank_[y.actor];
    return x.seq > y.seq;
  };
  std::priority_queue<uint32_t, std::vector<uint32_t>, decltype(later)> ready(later);
  for (uint32_t ci = 0; ci < n; ++ci) {
    if (missing[ci] == 0) ready.push(ci);
  }
  std::vector<uint32_t> out;
  out.reserve(n);
  while (!ready.empty()) {
    uint32_t ci = ready.top();
    ready.pop();
    out.push_back(ci);
    for (uint32_t dep : dependents[ci]) {
      if (--missing[dep] == 0) ready.push(dep);
    }
  }
  return out;
}

}  // namespace

std::string Document::Impl::save_document() const {
  std::string body = encode_changes(canonical_order(*this));
  std::string out(kDocMagic);
  size_t bound = ZSTD_compressBound(body.size());
  out.resize(kDocMagic.size() + bound);
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, 9);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1);
  size_t n = ZSTD_compress2(cctx, out.data() + kDocMagic.size(), bound, body.data(), body.size());
  ZSTD_freeCCtx(cctx);
  out.resize(kDocMagic.size() + (ZSTD_isError(n) ? 0 : n));
  return out;
}

static Result<std::string> decompress(std::string_view frame) {
  unsigned long long size = ZSTD_getFrameContentSize(frame.data(), frame.size());
  if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN) {
    return Error("document bytes are corrupt");
  }
  if (size > kMaxDocBytes) return Error("document too large");
  std::string out(static_cast<size_t>(size), '\0');
  size_t n = ZSTD_decompress(out.data(), out.size(), frame.data(), frame.size());
  if (ZSTD_isError(n) || n != out.size()) return Error("document bytes are corrupt");
  return out;
}

Result<std::unique_ptr<Document::Impl>> Document::Impl::load_document(std::string_view bytes) {
  if (bytes.substr(0, kDocMagic.size()) != kDocMagic) return Error("not document bytes");
  auto body = decompress(bytes.substr(kDocMagic.size()));
  if (!body.ok()) return body.take_error();
  auto impl = std::make_unique<Impl>();
  if (!body->empty()) {
    auto chunk = decode_chunk(*body);
    if (!chunk.ok()) return chunk.take_error();
    std::vector<IncomingChange> incoming;
    for (std::string_view c : *chunk) {
      auto raw = decode_change(c);
      if (!raw.ok()) return raw.take_error();
      incoming.push_back({std::move(*raw), hash_bytes(c)});
    }
    auto applied = impl->apply_changes(std::move(incoming));
    if (!applied.ok()) return applied.take_error();
    if (!impl->queue_.empty()) return Error("document lacks changes its history depends on");
  }
  impl->save_point_ = impl->changes_.size();
  return impl;
}

}  // namespace crdt
