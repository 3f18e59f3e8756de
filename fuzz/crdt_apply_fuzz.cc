// Applies arbitrary bytes as incremental changes to a document that already has content.
// An error must leave the document exactly as it was; success must leave it readable and
// savable.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/crdt/document.h"

namespace {

crdt::Document base() {
  crdt::Document d;
  (void)d.set_actor(crdt::ActorId(std::string("base")));
  auto t = d.put_object(crdt::ObjId::root(), "t", crdt::ObjType::kText);
  (void)d.splice_text(*t, 0, 0, "hello world");
  (void)d.mark(*t, 0, 5, "bold", crdt::ScalarValue::boolean(true));
  auto l = d.put_object(crdt::ObjId::root(), "l", crdt::ObjType::kList);
  (void)d.insert(*l, 0, crdt::ScalarValue::int64(1));
  (void)d.put(crdt::ObjId::root(), "k", crdt::ScalarValue::str("v"));
  d.commit(1);
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const crdt::Document kBase = base();
  static const std::string kBaseDump = kBase.debug_dump();
  crdt::Document d = kBase;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  (void)d.would_apply(bytes);
  auto r = d.apply_incremental(bytes);
  if (!r.ok()) {
    if (d.debug_dump() != kBaseDump || d.heads() != kBase.heads()) std::abort();
    return 0;
  }
  (void)d.debug_dump();
  (void)d.get_missing_deps();
  auto again = crdt::Document::load(d.save());
  if (!again.ok()) std::abort();
  if (d.queued_count() == 0 && !crdt::same_state(*again, d)) std::abort();
  return 0;
}
