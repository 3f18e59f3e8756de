/*
 * Drives two connected Connections from a single thread: one end queues and flushes, the other
 * reads and decodes. Both are non-blocking, so data larger than the socket buffers moves only by
 * alternating flush() with read_available(). The keyed tests check the pending byte count as well
 * as what arrives, which shows whether a frame was dropped, replaced or appended.
 */
#include "host/wire/connection.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include "host/wire/codec.h"

namespace vorn_wire {
namespace {

std::pair<Connection, Connection> pair() {
  int fds[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  return {std::move(*Connection::adopt(vorn::UniqueFd(fds[0]))),
          std::move(*Connection::adopt(vorn::UniqueFd(fds[1])))};
}

TEST(Connection, QueuedFramesArriveInOrderAcrossFullSocketBuffers) {
  auto [a, b] = pair();
  const Bytes big(300 * 1024, 0x5a);
  const int kFrames = 20;
  for (int i = 0; i < kFrames; ++i) {
    // Odd frames carry 300 KiB and even ones a single byte, so writes can stop inside a large
    // frame and also span several frames.
    a.queue(encode(DocumentUpdate{std::nullopt, i % 2 ? big : Bytes{uint8_t(i)}}));
  }
  int received = 0;
  while (received < kFrames) {
    // Only an error fails the test; a false value just means that the socket is full until the
    // other end reads.
    ASSERT_TRUE(a.flush().ok());
    ASSERT_EQ(*b.read_available(), Connection::ReadState::kOpen);
    while (true) {
      auto frame = b.next_frame();
      ASSERT_TRUE(frame.ok());
      if (!*frame) break;
      auto update = std::get<DocumentUpdate>(*decode(**frame));
      EXPECT_EQ(update.bytes.size(), received % 2 ? big.size() : 1u);
      ++received;
    }
  }
  EXPECT_EQ(a.pending_output(), 0u);
}

// The first byte of each of the next `count` updates the receiver reads, in order.
std::vector<uint8_t> received_updates(Connection& a, Connection& b, size_t count) {
  std::vector<uint8_t> got;
  // The cap on rounds turns a lost frame into a short result that fails the caller's comparison,
  // where the loop would otherwise never end.
  for (int round = 0; got.size() < count && round < 10'000; ++round) {
    EXPECT_TRUE(a.flush().ok());
    EXPECT_EQ(*b.read_available(), Connection::ReadState::kOpen);
    while (auto frame = *b.next_frame()) {
      got.push_back(std::get<DocumentUpdate>(*decode(*frame)).bytes.at(0));
    }
  }
  EXPECT_EQ(a.pending_output(), 0u);
  return got;
}

// Each call encodes afresh, so two equal updates are different objects and queue() has to compare
// their bytes to find them the same.
std::shared_ptr<const Bytes> update_of(uint8_t first, size_t size = 1) {
  Bytes bytes(size, first);
  return std::make_shared<const Bytes>(encode(DocumentUpdate{std::nullopt, bytes}));
}

TEST(Connection, AKeyedFrameReplacesTheWaitingOneOfItsKeyInPlace) {
  auto [a, b] = pair();
  a.queue(update_of(1), "s");
  a.queue(update_of(2), "");
  a.queue(update_of(3), "s");  // replaces 1, which nothing of is written yet
  a.queue(update_of(3), "s");  // the same bytes again: nothing more to send
  a.queue(update_of(4), "t");
  // Five calls leave three frames of equal size: 3 in the place of 1, then 2, then 4.
  EXPECT_EQ(a.pending_output(), 3 * update_of(1)->size());
  EXPECT_EQ(received_updates(a, b, 3), (std::vector<uint8_t>{3, 2, 4}));
}

TEST(Connection, AKeyedFrameBeingWrittenIsFinishedAndItsNewerStateFollows) {
  auto [a, b] = pair();
  const size_t big = 4 << 20;  // more than the socket takes at once
  a.queue(update_of(1, big), "s");
  // The flush has to stop partway: with nothing written, the front frame could still be replaced
  // and the rest of the test would check another case.
  ASSERT_FALSE(*a.flush());
  const size_t left = a.pending_output();
  a.queue(update_of(1, big), "s");  // what is being written already
  EXPECT_EQ(a.pending_output(), left);
  a.queue(update_of(2, big), "s");
  a.queue(update_of(3, big), "s");
  // Update 2 cannot displace the front frame, so it is appended; 3 then takes its place. One whole
  // frame is therefore added to what was left, not two.
  EXPECT_EQ(a.pending_output(), left + update_of(3, big)->size());
  EXPECT_EQ(received_updates(a, b, 2), (std::vector<uint8_t>{1, 3}));
}

TEST(Connection, ReportsThePeerClosing) {
  auto [a, b] = pair();
  a.queue(encode(DocumentRequest{}));
  // The queue must be empty before the connection is destroyed, since frames still in it would
  // never reach the peer.
  ASSERT_TRUE(*a.flush());
  { Connection gone = std::move(a); }
  // The frame and the end of the stream may take two reads to see.
  auto state = *b.read_available();
  if (state == Connection::ReadState::kOpen) state = *b.read_available();
  EXPECT_EQ(state, Connection::ReadState::kClosed);
  auto frame = b.next_frame();  // what arrived before the close is still there
  ASSERT_TRUE(frame.ok() && frame->has_value());
}

TEST(Connection, AMovedFromConnectionHasNothingQueued) {
  auto [a, b] = pair();
  // These bytes are not a valid frame, which does not matter: queue() does not look at the content
  // and nothing is flushed.
  a.queue(Bytes(10, 1));
  Connection moved = std::move(a);
  EXPECT_EQ(a.pending_output(), 0u);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(moved.pending_output(), 10u);
}

TEST(Connection, AdoptRefusesWhatIsNotAStreamSocket) {
  EXPECT_FALSE(Connection::adopt(vorn::UniqueFd(-1)).ok());
  int fds[2];
  // A datagram socket is a valid descriptor and a real socket, so it reaches the last check in
  // adopt(). adopt() takes over fds[0], which leaves only fds[1] to close by hand.
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM, 0, fds), 0);
  ::close(fds[1]);
  EXPECT_FALSE(Connection::adopt(vorn::UniqueFd(fds[0])).ok());
}

TEST(ConnectUnix, NamesWhyNothingAnswers) {
  auto fd = connect_unix("/nonexistent-dir/broker.sock");
  ASSERT_FALSE(fd.ok());
  // The missing directory gives ENOENT, for which connect_failure() returns the system's text
  // unchanged; the match relies on its English wording.
  EXPECT_NE(fd.error().chain().find("No such file"), std::string::npos);
}

}  // namespace
}  // namespace vorn_wire
