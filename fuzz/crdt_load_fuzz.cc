// Loads arbitrary bytes as a whole document. The first byte chooses how: 0 hands the rest to
// load() as is; anything else wraps the rest in a valid zstd frame first, so that the
// columnar decoder behind the checksum gets exercised too. A loaded document must be
// readable and must save and load back to the same state.
#include <zstd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/crdt/document.h"

namespace {

void read_all(const crdt::Document& d, const crdt::ObjId& obj, int depth) {
  if (depth > 8) return;
  (void)d.length(obj);
  (void)d.text(obj);
  (void)d.marks(obj);
  for (const auto& k : d.keys(obj)) {
    for (const auto& v : d.get_all(obj, k)) {
      if (v.is_object()) read_all(d, v.obj_id(), depth + 1);
    }
  }
  for (const auto& v : d.list_values(obj)) {
    if (v.is_object()) read_all(d, v.obj_id(), depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string bytes;
  if (data[0] == 0) {
    bytes.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  } else {
    std::string frame(ZSTD_compressBound(size - 1), '\0');
    size_t n = ZSTD_compress(frame.data(), frame.size(), data + 1, size - 1, 1);
    if (ZSTD_isError(n)) return 0;
    bytes = std::string("VRNd\x01", 5) + frame.substr(0, n);
  }
  auto doc = crdt::Document::load(bytes);
  if (!doc.ok()) return 0;
  read_all(*doc, crdt::ObjId::root(), 0);
  (void)doc->get_changes();
  (void)doc->debug_dump();
  auto again = crdt::Document::load(doc->save());
  if (!again.ok() || !crdt::same_state(*again, *doc)) std::abort();
  return 0;
}
