// What the application action targets share: the payload text, the check that
// whatever decodes reads back as itself, and the document every run starts from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "host/crdt/document.h"

namespace vorn_fuzz {

inline std::string_view payload_of(const uint8_t* data, size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

// Aborts unless `again` (the encoding of `value`, decoded) holds `value`.
template <typename Decoded, typename T>
void require_read_back(const Decoded& again, const T& value) {
  if (!again || !(*again == value)) std::abort();
}

// A copy of the document `build` returns on first use, committed, so that a run's
// writes are its only pending ones.
template <typename Build>
crdt::Document committed_copy(Build build) {
  static const crdt::Document doc = [&] {
    crdt::Document d = build();
    d.commit(0);
    return d;
  }();
  return doc;
}

}  // namespace vorn_fuzz
