/*
 * Names binary content by its hash, reads it back from the document's "blobs" map, and recognises
 * image types with their pixel sizes. sniff sends WebP to its own parser and hands the other known
 * types to stb; when the size can't be read, the media type is still returned, with 0 by 0. get
 * checks the form of the name before the lookup and the hash of the content after it.
 */
#include "host/folio/blobstore.h"

#include <stb_image.h>

#include <climits>

#include "host/crdt/change.h"

namespace folio::blobstore {
namespace {

uint32_t le16(const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t le24(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16); }

bool starts_with(std::span<const uint8_t> bytes, std::string_view magic, size_t at = 0) {
  if (bytes.size() < at + magic.size()) return false;
  // char may be signed, so without the cast a byte such as 0x89 would compare unequal.
  return std::equal(magic.begin(), magic.end(), bytes.begin() + at,
                    [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
}

// WebP is not among stb's formats: read the size from the first chunk.
Sniffed sniff_webp(std::span<const uint8_t> b) {
  Sniffed out{"image/webp", 0, 0};
  // The furthest reads below are at p[17], byte 29 of the input, so 30 bytes cover every branch.
  if (b.size() < 30) return out;
  const uint8_t* p = b.data() + 12;  // chunk header
  if (starts_with(b, "VP8X", 12)) {
    out.width = 1 + le24(p + 12);
    out.height = 1 + le24(p + 15);
  } else if (starts_with(b, "VP8L", 12)) {
    if (p[8] != 0x2f) return out;
    // VP8L packs both sizes, less one, in 14 bits each: 100 by 50 is 99 + (49 << 14) = 802915. The
    // cast keeps a large top byte from being shifted into an int's sign bit.
    uint32_t bits = p[9] | (p[10] << 8) | (p[11] << 16) | (static_cast<uint32_t>(p[12]) << 24);
    out.width = 1 + (bits & 0x3fff);
    out.height = 1 + ((bits >> 14) & 0x3fff);
  } else if (starts_with(b, "VP8 ", 12)) {
    if (p[11] != 0x9d || p[12] != 0x01 || p[13] != 0x2a) return out;
    // The two bits above each 14-bit size hold a scaling hint and are masked off; this format
    // stores the size as it is, not less one.
    out.width = le16(p + 14) & 0x3fff;
    out.height = le16(p + 16) & 0x3fff;
  }
  return out;
}

std::string media_type_of(std::span<const uint8_t> b) {
  if (starts_with(b, "\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts_with(b, "\xff\xd8\xff")) return "image/jpeg";
  if (starts_with(b, "GIF87a") || starts_with(b, "GIF89a")) return "image/gif";
  return "";
}

}  // namespace

std::string hash_bytes(std::span<const uint8_t> bytes) {
  return crdt::hash_bytes(
             std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))
      .to_hex();
}

std::string hash_bytes(std::string_view bytes) {
  return hash_bytes(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

bool is_hash(std::string_view hash) {
  if (hash.size() != 64) return false;
  for (char c : hash) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

Sniffed sniff(std::span<const uint8_t> bytes) {
  if (starts_with(bytes, "RIFF") && starts_with(bytes, "WEBP", 8)) return sniff_webp(bytes);
  Sniffed out{media_type_of(bytes), 0, 0};
  // stb takes the length as an int, so larger inputs keep only their type.
  if (out.media_type.empty() || bytes.size() > static_cast<size_t>(INT_MAX)) return out;
  int w = 0, h = 0, comp = 0;
  if (stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &comp) && w > 0 &&
      h > 0) {
    out.width = static_cast<uint32_t>(w);
    out.height = static_cast<uint32_t>(h);
  }
  return out;
}

}  // namespace folio::blobstore

namespace folio::blobstore {

std::optional<std::vector<uint8_t>> get(const crdt::Document& doc, std::string_view hash) {
  if (!is_hash(hash)) return std::nullopt;
  auto blobs = doc.get(crdt::ObjId::root(), "blobs");
  if (!blobs || !blobs->is_object() || blobs->obj_type() != crdt::ObjType::kMap)
    return std::nullopt;
  auto v = doc.get(blobs->obj_id(), hash);
  if (!v || !v->is_scalar() || !v->scalar().is_bytes()) return std::nullopt;
  const std::string& raw = v->scalar().as_str();
  // A peer may have stored bytes under the wrong name.
  if (hash_bytes(raw) != hash) return std::nullopt;
  return std::vector<uint8_t>(raw.begin(), raw.end());
}

}  // namespace folio::blobstore
