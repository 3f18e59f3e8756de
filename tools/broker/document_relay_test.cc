/*
 * Checks the relay's reader and writer against the general codec. Frames made by encode are read
 * with read_document, and frames made by encode_mutation are read back with decode. Well-formed
 * frames pass through FrameReader on the way, so their framing is checked too.
 */
#include "tools/broker/document_relay.h"

#include <gtest/gtest.h>

#include "host/wire/codec.h"

namespace vorn_broker {
namespace {

using namespace vorn_wire;

Frame frame_of(const Bytes& bytes) {
  FrameReader reader;
  reader.append(bytes.data(), bytes.size());
  auto frame = reader.next();
  EXPECT_TRUE(frame.ok() && *frame);
  // EXPECT_TRUE does not end the test, so a failed read still has to return something that can be
  // used.
  return frame.ok() && *frame ? std::move(**frame) : Frame{};
}

const Route kRoute{"so.vorn.word-processor", "8b1c2e9a-0000-4000-8000-000000000001", "rec"};

TEST(DocumentRelay, ReadsUpdatesAndSnapshotsInPlace) {
  const Bytes body{1, 2, 3, 4, 5};
  // Held in a local because the span in doc points into it; a temporary frame would leave the span
  // dangling.
  const Frame update = frame_of(encode(DocumentUpdate{std::nullopt, body}));
  auto doc = read_document(update);
  ASSERT_TRUE(doc.ok() && *doc);
  EXPECT_FALSE((*doc)->snapshot);
  EXPECT_FALSE((*doc)->target);
  EXPECT_EQ(Bytes((*doc)->bytes.begin(), (*doc)->bytes.end()), body);

  const Frame snapshot = frame_of(encode(DocumentSnapshot{kRoute, {}}));
  doc = read_document(snapshot);
  ASSERT_TRUE(doc.ok() && *doc);
  EXPECT_TRUE((*doc)->snapshot);
  EXPECT_EQ((*doc)->target, kRoute);
  EXPECT_TRUE((*doc)->bytes.empty());

  doc = read_document(frame_of(encode(DocumentRequest{})));
  ASSERT_TRUE(doc.ok());
  EXPECT_FALSE(*doc);
}

TEST(DocumentRelay, AMalformedFrameIsAnError) {
  // One segment of one word, which is a root pointer far outside the segment.
  Frame frame;
  // The first word is the segment table: its low half, zero, means one segment, and its high half
  // gives that segment one word.
  frame.words = {uint64_t{1} << 32, 0xfffffffffffffffaull};
  EXPECT_FALSE(read_document(frame).ok());
}

TEST(DocumentRelay, EncodedMutationsDecodeAsTheMessage) {
  // The two cases differ in which part dominates the size estimate: 100,000 data bytes need 12,500
  // words, while the 3,000-character sender with its NUL needs 376 beside empty data and no
  // record.
  for (const auto& m : {DocumentMutation{MutationKind::kOtherRoute, kRoute, Bytes(100'000, 7), "w"},
                        DocumentMutation{MutationKind::kOwnRoute,
                                         Route{"app", "room", std::nullopt},
                                         {},
                                         std::string(3000, 'x')}}) {
    const Bytes frame = encode_mutation(m.kind, m.route, m.bytes, m.sender);
    auto decoded = decode(frame_of(frame));
    ASSERT_TRUE(decoded.ok()) << decoded.error().message();
    EXPECT_EQ(std::get<DocumentMutation>(*decoded), m);
  }
}

}  // namespace
}  // namespace vorn_broker
