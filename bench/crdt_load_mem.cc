// The heap a loaded document holds: reads a saved document file, loads it, and prints
// the bytes malloc reports in use after the load less those before it, then the same once
// its history has been read as a live session reads it (its heads and a change found by
// hash: the hashes and their index are made on first use), and the load time, as one
// JSON line.
//
// usage: crdt_load_mem DOCUMENT
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "host/crdt/document.h"

namespace {

size_t heap_in_use() {
  const struct mallinfo2 m = ::mallinfo2();
  return m.uordblks + m.hblkhd;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: crdt_load_mem DOCUMENT\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream buf;
  buf << in.rdbuf();
  if (!in) {
    std::fprintf(stderr, "Error: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::string bytes = buf.str();
  const size_t before = heap_in_use();
  const auto t0 = std::chrono::steady_clock::now();
  auto doc = crdt::Document::load(bytes);
  const auto t1 = std::chrono::steady_clock::now();
  if (!doc.ok()) {
    std::fprintf(stderr, "Error: %s\n", doc.error().message().c_str());
    return 1;
  }
  const size_t after = heap_in_use();
  const auto heads = doc->heads();
  if (heads.empty() || !doc->get_change_by_hash(heads[0])) {
    std::fprintf(stderr, "Error: the document's heads are not found by hash\n");
    return 1;
  }
  const size_t read = heap_in_use();
  std::printf(
      "{\"bytes\":%zu,\"changes\":%zu,\"store_mb\":%.3f,\"history_read_mb\":%.3f,"
      "\"load_ms\":%.1f}\n",
      bytes.size(), doc->change_count(), (after - before) / 1e6, (read - before) / 1e6,
      std::chrono::duration<double, std::milli>(t1 - t0).count());
  return 0;
}
