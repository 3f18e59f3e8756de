/*
 * Runs two Connections against each other over a socketpair in a single thread, so each test
 * flushes one end and then reads the other. The remaining tests cover descriptors that adopt()
 * must refuse and the error text of connect_unix().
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

// Ten of the frames carry 300 KiB each, more than one default read_available() takes, so frames
// arrive in pieces and flush() and reading have to alternate.
TEST(Connection, QueuedFramesArriveInOrderAcrossFullSocketBuffers) {
  auto [a, b] = pair();
  const Bytes big(300 * 1024, 0x5a);
  const int kFrames = 20;
  for (int i = 0; i < kFrames; ++i) {
    a.queue(encode(DocumentUpdate{std::nullopt, i % 2 ? big : Bytes{uint8_t(i)}}));
  }
  int received = 0;
  while (received < kFrames) {
    // A false result is fine here: the rest stays queued for the next turn.
    ASSERT_TRUE(a.flush().ok());
    ASSERT_EQ(*b.read_available(), Connection::ReadState::kOpen);
    while (true) {
      auto frame = b.next_frame();
      ASSERT_TRUE(frame.ok());
      if (!*frame) break;
      auto update = std::get<DocumentUpdate>(*decode(**frame));
      // Odd frames are big and even ones hold one byte, so the size reveals a frame out of order.
      EXPECT_EQ(update.bytes.size(), received % 2 ? big.size() : 1u);
      ++received;
    }
  }
  EXPECT_EQ(a.pending_output(), 0u);
}

TEST(Connection, ReportsThePeerClosing) {
  auto [a, b] = pair();
  a.queue(encode(DocumentRequest{}));
  ASSERT_TRUE(*a.flush());
  { Connection gone = std::move(a); }
  // The frame and the end of the stream may take two reads to see.
  auto state = *b.read_available();
  // The first read may stop at the short frame before it reaches the end of the stream.
  if (state == Connection::ReadState::kOpen) state = *b.read_available();
  EXPECT_EQ(state, Connection::ReadState::kClosed);
  auto frame = b.next_frame();  // what arrived before the close is still there
  ASSERT_TRUE(frame.ok() && frame->has_value());
}

TEST(Connection, AMovedFromConnectionHasNothingQueued) {
  auto [a, b] = pair();
  a.queue(Bytes(10, 1));
  Connection moved = std::move(a);
  EXPECT_EQ(a.pending_output(), 0u);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(moved.pending_output(), 10u);
}

TEST(Connection, AdoptRefusesWhatIsNotAStreamSocket) {
  EXPECT_FALSE(Connection::adopt(vorn::UniqueFd(-1)).ok());
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM, 0, fds), 0);
  ::close(fds[1]);
  // The UniqueFd takes over fds[0], so only fds[1] is closed by hand.
  EXPECT_FALSE(Connection::adopt(vorn::UniqueFd(fds[0])).ok());
}

TEST(ConnectUnix, NamesWhyNothingAnswers) {
  auto fd = connect_unix("/nonexistent-dir/broker.sock");
  ASSERT_FALSE(fd.ok());
  EXPECT_NE(fd.error().chain().find("No such file"), std::string::npos);
}

}  // namespace
}  // namespace vorn_wire
