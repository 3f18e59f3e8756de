/*
 * Pins the content hash to a known SHA-256 value, sniffs small hand-made image headers, and checks
 * that a read refuses bytes stored under a foreign hash. Only the last test needs a document; the
 * others work on literals.
 */
#include "host/folio/blobstore.h"

#include <gtest/gtest.h>

#include "host/folio/test_util.h"

namespace folio::blobstore {
namespace {

std::vector<uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Blobstore, HashIsLowerCaseSha256Hex) {
  EXPECT_EQ(hash_bytes(std::string_view("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_TRUE(is_hash(hash_bytes(std::string_view(""))));
  EXPECT_FALSE(is_hash("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"));
  EXPECT_FALSE(is_hash("ba78"));
}

TEST(Blobstore, SniffsTheFourImageFormats) {
  // The explicit length keeps the embedded zero bytes, which would otherwise end the string. The
  // big-endian width 01 2c is 300 and the height c8 is 200.
  std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x01\x2c\0\0\0\xc8\x08\x06\0\0\0", 29);
  std::string gif("GIF89a\x20\x00\x10\x00\x80\x00\x00", 13);
  // JPEG puts height before width: 00 30 is 48 and 00 40 is 64.
  std::string jpeg(
      "\xff\xd8\xff\xc0\x00\x11\x08\x00\x30\x00\x40\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 21);
  // Little-endian sizes: 80 02 is 0x0280 = 640 and e0 01 is 0x01e0 = 480.
  std::string webp_lossy("RIFF\0\0\0\0WEBPVP8 \0\0\0\0\0\0\0\x9d\x01\x2a\x80\x02\xe0\x01", 30);
  std::string webp_ext("RIFF\0\0\0\0WEBPVP8X\x0a\0\0\0\0\0\0\0\x63\0\0\x31\0\0", 30);
  struct Case {
    std::string data;
    const char* type;
    uint32_t w, h;
  } cases[] = {{png, "image/png", 300, 200},
               {gif, "image/gif", 32, 16},
               {jpeg, "image/jpeg", 64, 48},
               {webp_lossy, "image/webp", 640, 480},
               {webp_ext, "image/webp", 100, 50},
               {"hello", "", 0, 0},
               {std::string("\x89PNG\r\n\x1a\n", 8), "image/png", 0, 0}};
  for (const Case& c : cases) {
    Sniffed s = sniff(bytes(c.data));
    EXPECT_EQ(s.media_type, c.type) << c.data;
    EXPECT_EQ(s.width, c.w) << c.type;
    EXPECT_EQ(s.height, c.h) << c.type;
  }
}

TEST(Blobstore, GetRefusesBytesStoredUnderAnotherHash) {
  folio::testing::Fixture f;
  std::string hash = hash_bytes(std::string_view("real"));
  auto blobs = f.doc.get(crdt::ObjId::root(), "blobs")->obj_id();
  // Writes into the map directly, so that the key is the hash of "real" while the content is
  // "fake".
  ASSERT_TRUE(f.doc.put(blobs, hash, crdt::ScalarValue::bytes("fake")).ok());
  EXPECT_FALSE(get(f.doc, hash));
  EXPECT_FALSE(get(f.doc, "not-a-hash"));
}

}  // namespace
}  // namespace folio::blobstore
