// Starts a real vorn-broker and talks to it over its socket, including peers that
// misbehave.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "host/wire/codec.h"
#include "tests/e2e/process.h"

namespace {

using namespace vorn_wire;
namespace fs = std::filesystem;
using vorn_e2e::Broker;
using vorn_e2e::kRoom;
using vorn_e2e::Peer;

class BrokerProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = vorn_e2e::private_temp_dir("vorn-room-test");
    socket_ = dir_ / "run" / "broker.sock";
    broker_ = std::make_unique<Broker>(socket_, dir_ / "broker.log");
    ASSERT_TRUE(fs::exists(socket_));
  }
  void TearDown() override {
    broker_.reset();
    fs::remove_all(dir_);
  }
  // Two participants exchange an update both ways.
  void expect_room_still_works(Peer& a, Peer& b) {
    a.send(DocumentUpdate{std::nullopt, {1, 2, 3}});
    auto got = b.receive();
    ASSERT_TRUE(std::holds_alternative<DocumentMutation>(got)) << kind_name(got);
    EXPECT_EQ(std::get<DocumentMutation>(got).bytes, (Bytes{1, 2, 3}));
    b.send(Presence{"", RoomLocation{kRoom}, Idle{}});
    got = a.receive();
    ASSERT_TRUE(std::holds_alternative<Presence>(got)) << kind_name(got);
  }

  fs::path dir_;
  fs::path socket_;
  std::unique_ptr<Broker> broker_;
};

TEST_F(BrokerProcess, SocketIsPrivateToItsOwner) {
  struct stat st {};
  ASSERT_EQ(::stat(socket_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(socket_.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(BrokerProcess, MisbehavingPeersAreDroppedAndTheRoomCarriesOn) {
  const Route wp{"so.vorn.word-processor", kRoom, std::nullopt};
  Peer a(socket_, "a", wp);
  Peer b(socket_, "b", wp);

  // Garbage: a valid segment table over words that are no message.
  Peer garbage(socket_, "g", wp);
  // The second little-endian 32-bit value is the body's length in 8-byte words: 2, matched by the
  // sixteen 0xff bytes after it.
  const uint8_t junk[] = {0,    0,    0,    0,    2,    0,    0,    0,    0xff, 0xff, 0xff, 0xff,
                          0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  ASSERT_EQ(::write(garbage.fd(), junk, sizeof(junk)), ssize_t(sizeof(junk)));
  EXPECT_TRUE(garbage.closed_by_broker());
  expect_room_still_works(a, b);

  // A 20 MiB frame is refused from its segment table, before its body arrives.
  Peer huge(socket_, "h", wp);
  // 20 MiB / 8 = 2,621,440 words = 0x280000, so the size bytes below are 0, 0, 0x28, 0.
  const uint32_t words = 20 * 1024 * 1024 / 8;
  const uint8_t head[] = {
      0, 0, 0, 0, uint8_t(words), uint8_t(words >> 8), uint8_t(words >> 16), uint8_t(words >> 24)};
  ASSERT_EQ(::write(huge.fd(), head, sizeof(head)), ssize_t(sizeof(head)));
  EXPECT_TRUE(huge.closed_by_broker());
  expect_room_still_works(a, b);

  // Half a message, then gone.
  {
    Peer half(socket_, "half", wp);
    Bytes frame = encode(DocumentUpdate{std::nullopt, Bytes(100, 7)});
    ASSERT_GT(::write(half.fd(), frame.data(), frame.size() / 2), 0);
  }
  expect_room_still_works(a, b);

  // A burst from one peer is relayed in full while the others go on talking.
  Peer flood(socket_, "f", wp);
  for (int i = 0; i < 2000; ++i) flood.send(DocumentUpdate{std::nullopt, Bytes(512, 1)});
  int flood_seen = 0;
  while (flood_seen < 2000) {
    auto m = a.receive();
    // A timeout or a hang-up fails here too, since receive() then returns UnknownMessage.
    ASSERT_TRUE(std::holds_alternative<DocumentMutation>(m));
    ++flood_seen;
  }
  // b got its own copy of the burst. Left unread, those updates would be what the next check
  // receives instead of {1, 2, 3}.
  for (int i = 0; i < 2000; ++i) b.receive();
  expect_room_still_works(a, b);
  EXPECT_TRUE(broker_->alive());
}

TEST_F(BrokerProcess, StopsCleanlyOnSigterm) {
  int status = broker_->stop();
  // WIFEXITED is false for a process killed by a signal, so the broker has to handle SIGTERM and
  // exit by itself.
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(fs::exists(socket_));
}

}  // namespace
