// The document's blob store: image and other binary content kept inside the
// word-processor document, addressed by the SHA-256 of the bytes.
//
// Blobs are written with DocMut::put_blob (host/folio/doc_mut.h); this module
// holds the content hash, the read and the media-type sniffing. A hash is 64
// lower-case hexadecimal characters; any other text names no blob.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/crdt/document.h"

namespace folio::blobstore {

// The largest blob the store accepts (64 MiB).
inline constexpr size_t kMaxBlobBytes = 67'108'864;

// SHA-256 of the bytes as 64 lower-case hex characters.
std::string hash_bytes(std::span<const uint8_t> bytes);
std::string hash_bytes(std::string_view bytes);

// True when `hash` has the form hash_bytes produces.
bool is_hash(std::string_view hash);

// The stored bytes of `hash`, or nullopt when the document holds no such blob
// (or holds bytes that do not match their hash).
std::optional<std::vector<uint8_t>> get(const crdt::Document& doc, std::string_view hash);

struct Sniffed {
  std::string media_type;  // "image/png", ...; empty when unknown
  uint32_t width = 0;      // pixels; 0 when unknown
  uint32_t height = 0;
};

// Recognises PNG, JPEG, GIF and WebP from their headers; reads nothing else.
Sniffed sniff(std::span<const uint8_t> bytes);

}  // namespace folio::blobstore
