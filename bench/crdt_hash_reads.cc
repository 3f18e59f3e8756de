// What reading an old history by hash costs: builds a document of N one-character
// changes (as typing makes them), then times, each as a whole, the reads that name old
// changes: every change's hash newest first and oldest first, the whole history
// (get_changes), lookups of old changes by hash, and the history as change bytes
// (save_after). Prints one JSON line.
//
// usage: crdt_hash_reads [N]   (default 100000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/crdt/document.h"

namespace {

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  const long n = argc > 1 ? std::atol(argv[1]) : 100000;
  if (n < 2) {
    std::fprintf(stderr, "usage: crdt_hash_reads [N >= 2]\n");
    return 2;
  }
  crdt::Document doc;
  auto text = *doc.put_object(crdt::ObjId::root(), "text", crdt::ObjType::kText);
  std::vector<crdt::ChangeHash> committed;
  for (long i = 0; i < n; ++i) {
    (void)doc.splice_text(text, doc.length(text), 0, std::string(1, 'a' + i % 26));
    committed.push_back(*doc.commit(i));
  }
  size_t bad = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (long i = n; i-- > 0;) bad += doc.change_hash(static_cast<uint32_t>(i)) != committed[i];
  const double newest_first_ms = ms_since(t0);
  t0 = std::chrono::steady_clock::now();
  for (long i = 0; i < n; ++i) bad += doc.change_hash(static_cast<uint32_t>(i)) != committed[i];
  const double oldest_first_ms = ms_since(t0);
  t0 = std::chrono::steady_clock::now();
  const auto all = doc.get_changes();
  const double get_changes_ms = ms_since(t0);
  bad += all.size() != static_cast<size_t>(n) || all.back().hash != committed.back();
  constexpr int kLookups = 1000;
  t0 = std::chrono::steady_clock::now();
  for (int k = 0; k < kLookups; ++k) {
    const size_t i = (static_cast<size_t>(k) * 7919) % static_cast<size_t>(n);
    auto c = doc.get_change_by_hash(committed[i]);
    bad += !c || c->hash != committed[i];
  }
  const double lookup_us = ms_since(t0) * 1000 / kLookups;
  t0 = std::chrono::steady_clock::now();
  const std::string history = doc.save_after({});
  const double save_after_ms = ms_since(t0);
  std::printf(
      "{\"changes\":%ld,\"newest_first_ms\":%.1f,\"oldest_first_ms\":%.1f,"
      "\"get_changes_ms\":%.1f,\"lookup_us\":%.1f,\"save_after_ms\":%.1f,\"bytes\":%zu}\n",
      n, newest_first_ms, oldest_first_ms, get_changes_ms, lookup_us, save_after_ms,
      history.size());
  if (bad) std::fprintf(stderr, "%zu reads differ from the committed hashes\n", bad);
  return bad ? 1 : 0;
}
