/*
 * Feeds FrameReader valid messages made by encode and hand-built segment tables, then checks which
 * frames, errors and buffered byte counts come back. The valid streams are cut in different
 * places: after every byte, one byte short of the end, and in 100-byte pieces. Bytes are appended
 * first and next is called after, in a loop where one append can complete several frames. The
 * refusal cases have a table and no body, so the error must come from the table alone.
 */
#include "host/wire/frame.h"

#include <gtest/gtest.h>

#include "host/wire/codec.h"

namespace vorn_wire {
namespace {

// The sizes are written as given and need not match the count: header(kMaxSegments, {}) announces
// 513 segments in 8 bytes. Two sizes make 12 bytes, padded to 16.
Bytes header(uint32_t segments_minus_one, std::initializer_list<uint32_t> sizes) {
  Bytes out;
  auto le = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  le(segments_minus_one);
  for (uint32_t s : sizes) le(s);
  while (out.size() % 8) out.push_back(0);
  return out;
}

TEST(FrameReader, HandsOutFramesFedOneByteAtATime) {
  Bytes a = encode(Join{{"so.vorn.word-processor", "room-1", std::nullopt}});
  Bytes b = encode(DocumentRequest{});
  Bytes stream = a;
  stream.insert(stream.end(), b.begin(), b.end());

  FrameReader reader;
  std::vector<Frame> frames;
  for (uint8_t byte : stream) {
    reader.append(&byte, 1);
    auto next = reader.next();
    ASSERT_TRUE(next.ok());
    if (*next) frames.push_back(std::move(**next));
  }
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].byte_size(), a.size());
  EXPECT_EQ(reader.buffered(), 0u);
  EXPECT_TRUE(std::holds_alternative<DocumentRequest>(*decode(frames[1])));
}

TEST(FrameReader, SeveralFramesInOneChunk) {
  Bytes stream;
  for (int i = 0; i < 3; ++i) {
    Bytes f = encode(CatalogueRequest{static_cast<uint64_t>(i), std::nullopt});
    stream.insert(stream.end(), f.begin(), f.end());
  }
  FrameReader reader;
  reader.append(stream.data(), stream.size() - 1);  // last frame incomplete
  int complete = 0;
  while (true) {
    auto next = reader.next();
    ASSERT_TRUE(next.ok());
    if (!*next) break;
    ++complete;
  }
  EXPECT_EQ(complete, 2);
  EXPECT_GT(reader.buffered(), 0u);
}

TEST(FrameReader, RefusesOversizedAndOverSegmentedFramesBeforeTheirBody) {
  // Sizes are in 8-byte words. In the second case neither segment is over the limit alone, but
  // 2097151 + 16 words is 15 more than the 2097152 allowed. In the last, adding one to the count
  // in 32 bits would give 0 segments.
  struct Case {
    const char* name;
    Bytes head;
  } cases[] = {
      {"20 MiB segment", header(0, {20u * 1024 * 1024 / 8})},
      {"sum of segments over the limit", header(1, {kMaxFrameBytes / 8 - 1, 16})},
      {"too many segments", header(kMaxSegments, {})},
      {"segment count wraps", header(0xffffffffu, {})},
  };
  for (auto& c : cases) {
    FrameReader reader;
    reader.append(c.head.data(), c.head.size());
    auto next = reader.next();
    EXPECT_FALSE(next.ok()) << c.name;
    // Poisoned: further bytes do not resynchronise the stream.
    Bytes good = encode(DocumentRequest{});
    reader.append(good.data(), good.size());
    EXPECT_FALSE(reader.next().ok()) << c.name;
    EXPECT_EQ(reader.buffered(), 0u) << c.name;
  }
}

TEST(FrameReader, SkipsAnOversizedFrameWithoutBufferingItAndStaysInStep) {
  const size_t limit = 1024;
  Bytes big = encode(DocumentUpdate{std::nullopt, Bytes(4096, 7)});
  Bytes after = encode(DocumentRequest{});
  FrameReader reader(limit, FrameReader::Oversized::kSkip);
  std::vector<Frame> frames;
  auto feed = [&](const uint8_t* data, size_t size) {
    reader.append(data, size);
    // Checked between append and next, before next can hand anything out.
    EXPECT_LE(reader.buffered(), limit);
    while (true) {
      auto next = reader.next();
      // Returns from the lambda only; the frame count check after the feeds is what ends the test.
      ASSERT_TRUE(next.ok());
      if (!*next) break;
      frames.push_back(std::move(**next));
    }
  };
  for (size_t i = 0; i < big.size(); i += 100) feed(big.data() + i, std::min<size_t>(100, big.size() - i));
  feed(after.data(), after.size());
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].oversized_bytes, big.size());
  EXPECT_TRUE(frames[0].words.empty());
  EXPECT_EQ(frames[1].oversized_bytes, 0u);
  EXPECT_TRUE(std::holds_alternative<DocumentRequest>(*decode(frames[1])));

  // A broken segment table still cannot be skipped.
  FrameReader broken(limit, FrameReader::Oversized::kSkip);
  Bytes head = header(kMaxSegments, {});
  broken.append(head.data(), head.size());
  EXPECT_FALSE(broken.next().ok());
}

}  // namespace
}  // namespace vorn_wire
