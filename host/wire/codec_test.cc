/*
 * Sends messages through encode(), a FrameReader and decode(), and checks what comes out. The
 * samples from one_of_each_kind() feed both the round-trip test and the garbage test, so a sample
 * added there widens both. frame_of() joins the two halves of the codec by turning encoded bytes
 * into the Frame that decode() takes. The other tests need input the samples lack: an unknown
 * discriminant, lists on either side of kMaxListElements, and random content behind a valid
 * segment table.
 */
#include "host/wire/codec.h"

#include <capnp/any.h>
#include <capnp/message.h>
#include <capnp/serialize.h>
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "host/wire/room.capnp.h"

namespace vorn_wire {
namespace {

// Expects the bytes to hold a complete frame. next() copies the words out of the reader's buffer,
// so the returned Frame outlives the local reader.
Frame frame_of(const Bytes& bytes) {
  FrameReader reader;
  reader.append(bytes.data(), bytes.size());
  auto next = reader.next();
  EXPECT_TRUE(next.ok() && next->has_value());
  return std::move(**next);
}

// Holds at least one sample for each alternative of Message except UnknownMessage. Kinds with
// optional fields or nested variants appear several times, since each branch is encoded
// separately: a SnapshotRequest without a document and one with an empty document string must stay
// different after decoding.
std::vector<Message> one_of_each_kind() {
  const Route route{"so.vorn.word-processor", "8b1c2e9a-0000-4000-8000-000000000001",
                    std::string("file:/tmp/a.vwp")};
  const Route untitled{"so.vorn.chat", "8b1c2e9a-0000-4000-8000-000000000001", std::nullopt};
  const PublishedAction action{"3", "photos", "photos.album:1", "rename", R"({"k":1})"};
  const ActionOutput output{{"vorn.content:abc"}, std::string("42")};
  return {
      Hello{1, "Claude", "agent", route, std::nullopt},
      Hello{7, "p", "app", untitled, std::string("sig")},
      Welcome{1},
      Join{untitled},
      DocumentRequest{},
      DocumentSnapshot{std::nullopt, {1, 2, 3}},
      DocumentSnapshot{route, {}},
      DocumentUpdate{route, {0, 255}},
      DocumentMutation{MutationKind::kOtherRoute, route, {9, 9}, "ann"},
      SnapshotRequest{"so.vorn.chat", std::nullopt, "bob"},
      SnapshotRequest{"so.vorn.word-processor", std::string(""), "bob"},
      Presence{"Claude", RoomLocation{"r"}, Idle{}},
      Presence{"", ParagraphLocation{"wp_block", "b1"}, Caret{12}},
      Presence{"", ParagraphLocation{"wp_block", "b1"}, Selection{3, 9}},
      Presence{"", ResourceLocation{"so.vorn.word-processor", "word-processor.document"},
               ActivityRecord{"word-processor.edit", "insert paragraph", "Word Processor",
                              "word-processor.document", ActivityStarted{}, "", "", 0}},
      Presence{
          "", RoomLocation{"r"},
          ActivityRecord{"a", "l", "al", "k", ActivityReporting{"rec", "half"}, "{}", "Claude", 4}},
      Presence{"", RoomLocation{"r"},
               ActivityRecord{"a", "l", "al", "k", ActivityFinished{}, "", "", 0}},
      Presence{
          "", RoomLocation{"r"},
          ActivityRecord{"a", "l", "al", "k", ActivityFailed{"no_change", "nothing"}, "", "", 0}},
      Presence{"", RoomLocation{"r"},
               ActivityRecord{"a", "l", "al", "k", ActivityCancelled{std::nullopt}, "", "", 0}},
      PublishActions{{action, action}},
      CatalogueRequest{1, std::nullopt},
      CatalogueRequest{2, std::string("1:50")},
      CatalogueAnswer{5, CataloguePage{{action}, std::string("c"), false, true}},
      CatalogueAnswer{6, CatalogueRefusal{"no"}},
      InvocationRequest{"id", "3", "photos.album:1", "rename", "{}", std::nullopt,
                        Confirmation{Confirmation::Kind::kPhrase, "yes really"}, "Claude"},
      InvocationRequest{"id", "3", "r", "a", "{}", std::string("{\"x\":1}"),
                        Confirmation{Confirmation::Kind::kConfirmed, ""}, ""},
      InvocationAnswer{"id", InvocationState{InvocationAdmitted{}}},
      InvocationAnswer{"id", InvocationState{InvocationCompleted{output}}},
      InvocationAnswer{"id", InvocationState{InvocationRunning{InvocationReport{"r", "t"}}}},
      InvocationAnswer{"id", InvocationRefusal{"unknown action"}},
      InvocationStatusQuery{"id"},
      InvocationStatus{"id", std::nullopt},
      InvocationStatus{"id", InvocationState{InvocationCancelled{std::string("stop")}}},
      InvocationStatus{"id", InvocationState{InvocationFailed{"broke"}}},
      InvocationStatus{"id", InvocationState{InvocationQueued{}}},
      InvocationStatus{"id", InvocationState{InvocationRunning{}}},
      InvocationCancel{"id"},
      InvocationCancelAnswer{"id", true},
      TaskSubmission{"Claude", "t1", "Tidy", "{}", true},
      TaskSubmission{"Claude", "", "", "", false, TaskEnvelope{"t", "T", "", "x", 0, 2, false}},
      TaskEnvelope{"t1", "Tidy", "lease", "{}", 77, 1, true},
      TaskStatus{77, "lease", TaskStatusKind::kAccepted, ""},
      TaskStatus{77, "lease", TaskStatusKind::kProgress, "Running 1/2"},
      TaskStatus{77, "lease", TaskStatusKind::kCancelled, "Cancelled before planning"},
      TaskActionRequest{77, "lease", "id", 9, "r", "a", "{}"},
      TaskActionAnswer{9, 77, "id", TaskActionOutcome::kNotAdmitted, "no"},
      TaskActionAnswer{9, 77, "id", TaskActionOutcome::kCancelled, ""},
      CancellationStatusQuery{77, "lease"},
      CancellationStatus{77, true, std::nullopt},
      CancellationStatus{77, false, std::string("unknown run")},
      TaskCancel{77},
      Refusal{"documentMutation", "too large"},
  };
}

// Compares whole messages, so a field lost on the way shows up only if some sample gives it a
// value other than its default.
TEST(Codec, EveryKindSurvivesARoundTrip) {
  std::set<size_t> kinds;
  for (const Message& message : one_of_each_kind()) {
    auto decoded = decode(frame_of(encode(message)));
    ASSERT_TRUE(decoded.ok()) << kind_name(message) << ": " << decoded.error().chain();
    EXPECT_EQ(*decoded, message) << kind_name(message);
    // index() is the position of the alternative in the variant, so several samples of one kind
    // count once.
    kinds.insert(message.index());
  }
  // A kind added to Message without a sample raises only the right-hand side, which makes this
  // fail until one_of_each_kind() covers it.
  EXPECT_EQ(kinds.size(), std::variant_size_v<Message> - 1);  // all but UnknownMessage
}

// Builds a valid message of a known kind and then overwrites its discriminant in place, because
// the schema's setters can only produce kinds it declares.
TEST(Codec, AKindFromANewerPeerDecodesAsUnknown) {
  capnp::MallocMessageBuilder builder;
  auto root = builder.initRoot<schema::Message>();
  root.setDocumentRequest();
  // The union discriminant is the first 16 bits of the data section.
  auto data = capnp::toAny(root).getDataSection();
  // Cap'n Proto stores integers little-endian, so the low byte comes first: 0x34, 0x12 reads back
  // as 0x1234.
  data[0] = 0x34;
  data[1] = 0x12;
  // The flat array starts with the segment table, which makes it a complete frame for FrameReader.
  auto words = capnp::messageToFlatArray(builder);
  Bytes bytes(words.asBytes().begin(), words.asBytes().end());
  auto decoded = decode(frame_of(bytes));
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(std::get<UnknownMessage>(*decoded).kind, 0x1234);
}

// Checks both sides of the boundary: 10,001 elements are refused, and after pop_back() exactly
// 10,000 are accepted.
TEST(Codec, ListsLongerThanTheLimitAreRefusedBeforeTheyAreCopied) {
  PublishActions many;
  many.actions.resize(kMaxListElements + 1);  // empty elements: a few bytes each on the wire
  auto decoded = decode(frame_of(encode(many)));
  ASSERT_FALSE(decoded.ok());
  // Looks for the reason in the error text, so that a failure from some other cause does not pass
  // as the list limit.
  EXPECT_NE(decoded.error().chain().find("limit"), std::string::npos);
  many.actions.pop_back();
  EXPECT_TRUE(decode(frame_of(encode(many))).ok());
}

// The fixed seed gives the same inputs on every run, so a failing round can be reproduced. Content
// that still decodes is acceptable; the test is mainly that decode() returns at all for each
// input.
TEST(Codec, GarbageIsAnErrorNotACrash) {
  std::mt19937 rng(7);
  int errors = 0;
  for (int round = 0; round < 2000; ++round) {
    // A valid single-segment table followed by random words, or a real frame with
    // random bytes flipped.
    Bytes bytes;
    if (round % 2) {
      const uint32_t words = 1 + rng() % 16;
      // The first four bytes are the segment count minus one, here one segment, and the next four
      // its length in words. At most 16 words fit in the single length byte. With words = 3 the
      // table takes 8 bytes and the loop adds 24, which is the 32 bytes the reader computes.
      bytes = {0, 0, 0, 0, static_cast<uint8_t>(words), 0, 0, 0};
      for (uint32_t i = 0; i < words * 8; ++i) bytes.push_back(static_cast<uint8_t>(rng()));
    } else {
      auto samples = one_of_each_kind();
      bytes = encode(samples[rng() % samples.size()]);
      for (int flips = 0; flips < 4; ++flips) {
        // Index 8 is the first byte after the segment count and the first segment's length. For a
        // single-segment frame that is the whole table, so the damage reaches only the content and
        // the frame length stays right.
        bytes[8 + rng() % (bytes.size() - 8)] = static_cast<uint8_t>(rng());
      }
    }
    FrameReader reader;
    reader.append(bytes.data(), bytes.size());
    auto frame = reader.next();
    // The framing has to hold in every round; otherwise the input would stop at the reader and
    // never test decode().
    ASSERT_TRUE(frame.ok() && frame->has_value());
    auto decoded = decode(**frame);
    if (!decoded.ok()) ++errors;
  }
  EXPECT_GT(errors, 0);
}

}  // namespace
}  // namespace vorn_wire
