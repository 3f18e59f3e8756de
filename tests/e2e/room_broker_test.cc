// Starts a real vorn-broker and talks to it over its socket, including peers that
// misbehave.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "host/wire/codec.h"
#include "host/wire/connection.h"

// posix_spawn does not pass on the environment by itself; handing it environ gives the broker the
// test's own.
extern char** environ;

namespace {

using namespace vorn_wire;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kRoom = "8b1c2e9a-0000-4000-8000-000000000001";

// Owns one broker process. pid_ is -1 whenever there is no child left to signal or reap.
class Broker {
 public:
  explicit Broker(const fs::path& socket) : socket_(socket) {
    std::string path = socket.string();
    char* argv[] = {const_cast<char*>(VORN_BROKER_BIN), const_cast<char*>("--socket"), path.data(),
                    nullptr};
    EXPECT_EQ(posix_spawn(&pid_, VORN_BROKER_BIN, nullptr, nullptr, argv, environ), 0);
    // Waits up to 500 × 10 ms = 5 s for the socket file. A timeout is not reported here; SetUp
    // asserts that the file exists.
    for (int i = 0; i < 500 && !fs::exists(socket); ++i) std::this_thread::sleep_for(10ms);
  }
  ~Broker() {
    // After a test has called stop() itself, pid_ is -1, and kill(-1, ...) would signal every
    // process the user may signal.
    if (pid_ > 0) stop();
  }
  int stop() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }
  // With WNOHANG, waitpid returns 0 while the child still runs. Once it has exited, the call
  // returns its pid and reaps it.
  bool alive() const { return ::waitpid(pid_, nullptr, WNOHANG) == 0; }

 private:
  fs::path socket_;
  pid_t pid_ = -1;
};

// A well-behaved participant with a blocking receive.
class Peer {
 public:
  Peer(const fs::path& socket, const std::string& id, const Route& route)
      : conn_(std::move(*Connection::adopt(std::move(*connect_unix(socket.string()))))) {
    send(Hello{kProtocolVersion, id, "app", route, std::nullopt});
    send(Join{route});
    EXPECT_TRUE(std::holds_alternative<Welcome>(receive()));
  }
  void send(const Message& m) {
    conn_.queue(encode(m));
    // flush() yields false while bytes are still queued; poll then waits up to 100 ms for room in
    // the socket before the next try.
    while (!*conn_.flush()) {
      pollfd p{conn_.fd(), POLLOUT, 0};
      ::poll(&p, 1, 100);
    }
  }
  // The next message, or UnknownMessage after 5 s or when the broker hung up.
  Message receive() {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
      // Buffered frames come first: one read can bring in several messages, and the socket need
      // not become readable again for the later ones.
      auto frame = conn_.next_frame();
      if (frame.ok() && *frame) return *decode(**frame);
      pollfd p{conn_.fd(), POLLIN, 0};
      ::poll(&p, 1, 50);
      auto state = conn_.read_available();
      if (!state.ok() || (*state == Connection::ReadState::kClosed && !conn_.buffered_input())) {
        auto last = conn_.next_frame();
        if (last.ok() && *last) return *decode(**last);
        break;
      }
    }
    return UnknownMessage{};
  }
  // True when the broker closed this connection within 5 s.
  bool closed_by_broker() {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{conn_.fd(), POLLIN, 0};
      ::poll(&p, 1, 50);
      auto state = conn_.read_available();
      if (!state.ok() || *state == Connection::ReadState::kClosed) return true;
      // Complete frames are dropped undecoded; only the end of the connection counts here.
      while (true) {
        auto f = conn_.next_frame();
        if (!f.ok() || !*f) break;
      }
    }
    return false;
  }
  int fd() const { return conn_.fd(); }

 private:
  Connection conn_;
};

class BrokerProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vorn-room-test-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    // Neither dir_ nor "run" is created by the test, so the broker has to make them;
    // SocketIsPrivateToItsOwner checks the mode it gave to "run".
    socket_ = dir_ / "run" / "broker.sock";
    broker_ = std::make_unique<Broker>(socket_);
    ASSERT_TRUE(fs::exists(socket_));
  }
  void TearDown() override {
    broker_.reset();
    fs::remove_all(dir_);
  }
  // Two participants exchange an update both ways.
  void expect_room_still_works(Peer& a, Peer& b) {
    a.send(DocumentUpdate{std::nullopt, {1, 2, 3}});
    // Takes the very next message, so b must have nothing unread when this is called; the same
    // holds for a below.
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
