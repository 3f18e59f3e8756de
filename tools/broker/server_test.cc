#include "tools/broker/server.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "host/common/log.h"
#include "host/wire/codec.h"
#include "host/wire/connection.h"

namespace vorn_broker {
namespace {

using namespace vorn_wire;
namespace fs = std::filesystem;

// Every peer joins on this one route, which puts them all in the same room, so an update from one
// reaches the others.
const Route kRoute{"so.vorn.word-processor", "8b1c2e9a-0000-4000-8000-000000000001", std::nullopt};

// A server running on its own thread until the fixture ends.
class ServerFixture : public ::testing::Test {
 protected:
  // The process id keeps test processes running at the same time apart, and the first remove_all
  // clears what an earlier process with the same id left behind.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vorn-server-test-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    socket_ = (dir_ / "b.sock").string();
  }
  void TearDown() override {
    // Not joinable in a test that never called start(), or when listen() failed there. A running
    // thread has to be joined before thread_ is destroyed, or the program terminates.
    if (thread_.joinable()) {
      // An eventfd takes writes of eight bytes; the nonzero value makes it readable, which ends
      // run().
      uint64_t one = 1;
      ASSERT_EQ(::write(stop_.get(), &one, sizeof(one)), ssize_t(sizeof(one)));
      thread_.join();
    }
    fs::remove_all(dir_);
  }
  void start(ServerOptions options) {
    options.socket_path = socket_;
    // Listening happens here, before the thread exists, so a peer can connect as soon as start()
    // returns even if the loop has not begun.
    auto server = Server::listen(options);
    ASSERT_TRUE(server.ok()) << server.error().chain();
    stop_ = vorn::UniqueFd(::eventfd(0, EFD_CLOEXEC));
    thread_ = std::thread(
        [s = std::move(*server), fd = stop_.get()]() mutable { EXPECT_TRUE(s.run(fd).ok()); });
  }
  // Returns once the hello and the join are written, without waiting for an answer. The welcome
  // stays unread, so tests count it as the connection's first frame.
  Connection peer(const std::string& id) {
    Connection c = std::move(*Connection::adopt(std::move(*connect_unix(socket_))));
    c.queue(encode(Hello{kProtocolVersion, id, "app", kRoute, std::nullopt}));
    c.queue(encode(Join{kRoute}));
    EXPECT_TRUE(*c.flush());
    return c;
  }
  // Reads until `count` frames arrived (true) or the broker closed the connection (false).
  static bool read_frames(Connection& c, size_t count) {
    size_t seen = 0;
    // At most 1000 rounds of 10 ms, so a broker that sends too little fails the test after about
    // ten seconds and does not hang it.
    for (int i = 0; i < 1000 && seen < count; ++i) {
      pollfd p{c.fd(), POLLIN, 0};
      ::poll(&p, 1, 10);
      auto state = c.read_available();
      // Takes out every complete frame, even past `count`, so `count` is a minimum and the surplus
      // is gone for later calls on the same connection.
      while (true) {
        auto f = c.next_frame();
        if (!f.ok() || !*f) break;
        ++seen;
      }
      // Checked after the frames are counted, because the last ones can arrive together with the
      // close.
      if (!state.ok() || *state == Connection::ReadState::kClosed) return seen >= count;
    }
    return seen >= count;
  }

  fs::path dir_;
  std::string socket_;
  // The thread holds only the raw descriptor number, so this must stay open until TearDown has
  // joined it.
  vorn::UniqueFd stop_;
  std::thread thread_;
};

// True when the broker closes `c` within `within`.
bool closed_within(Connection& c, std::chrono::milliseconds within) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{c.fd(), POLLIN, 0};
    ::poll(&p, 1, 10);
    // Reading is needed to notice the close: bytes still in the socket come before the end of the
    // stream. The frames themselves are discarded.
    auto state = c.read_available();
    while (true) {
      auto f = c.next_frame();
      if (!f.ok() || !*f) break;
    }
    if (!state.ok() || *state == Connection::ReadState::kClosed) return true;
  }
  return false;
}

// Writes everything queued on `c`, waiting for the socket as needed.
void flush_all(Connection& c) {
  while (true) {
    auto done = c.flush();
    ASSERT_TRUE(done.ok());
    if (*done) return;
    pollfd p{c.fd(), POLLOUT, 0};
    ::poll(&p, 1, 10);
  }
}

TEST_F(ServerFixture, APeerThatStopsReadingIsDroppedAndTheOthersAreServed) {
  ServerOptions options;
  options.soft_pending_output = 256 * 1024;
  options.stuck_after = std::chrono::milliseconds(300);
  start(options);
  Connection sender = peer("sender");
  Connection reader = peer("reader");
  Connection silent = peer("silent");
  ASSERT_TRUE(read_frames(reader, 1));  // welcome: all three have joined by now
  ASSERT_TRUE(read_frames(sender, 1));

  const int kUpdates = 400;  // 400 x 8 KiB, far more than the silent peer's buffers
  for (int i = 0; i < kUpdates; ++i)
    sender.queue(encode(DocumentUpdate{std::nullopt, Bytes(8192, 1)}));
  // The reader drains while the sender writes; if it waited, its own backlog could pass the soft
  // bound and it would be dropped like the silent peer.
  std::thread drain([&] { EXPECT_TRUE(read_frames(reader, kUpdates)); });
  while (!*sender.flush()) {
    pollfd p{sender.fd(), POLLOUT, 0};
    ::poll(&p, 1, 10);
  }
  drain.join();
  // The silent peer finds its connection closed once it looks.
  std::this_thread::sleep_for(options.stuck_after * 2);
  // The 600 ms wait is twice `stuck_after` and comes before any read here, since reading earlier
  // would shrink the backlog that is meant to stay over the bound.
  EXPECT_TRUE(closed_within(silent, std::chrono::seconds(3)));
}

// Hands `on_mutation` every document mutation `c` receives until a second of quiet;
// false when the broker closed the connection.
template <class OnMutation>
bool read_mutations_until_quiet(Connection& c, OnMutation&& on_mutation) {
  for (int quiet = 0; quiet < 100;) {
    pollfd p{c.fd(), POLLIN, 0};
    if (::poll(&p, 1, 10) <= 0) {
      ++quiet;
      continue;
    }
    quiet = 0;
    auto state = c.read_available();
    while (true) {
      auto f = c.next_frame();
      if (!f.ok() || !*f) break;
      auto m = decode(**f);
      if (const auto* mutation = m.ok() ? std::get_if<DocumentMutation>(&*m) : nullptr) {
        on_mutation(*mutation);
      }
    }
    if (!state.ok() || *state == Connection::ReadState::kClosed) return false;
  }
  return true;
}

// Frames `c` receives within a second of quiet, counted by the sender they came from.
std::map<std::string, int> mutations_by_sender(Connection& c) {
  std::map<std::string, int> seen;
  read_mutations_until_quiet(c, [&](const DocumentMutation& m) { ++seen[m.sender]; });
  return seen;
}

// The first byte of every document mutation `c` receives until a second of quiet,
// in order; nullopt when the broker closed the connection.
std::optional<std::vector<uint8_t>> mutation_heads(Connection& c) {
  std::vector<uint8_t> heads;
  if (!read_mutations_until_quiet(
          c, [&](const DocumentMutation& m) { heads.push_back(m.bytes.at(0)); })) {
    return std::nullopt;
  }
  return heads;
}

TEST_F(ServerFixture, ASnapshotStillWaitingForASlowReaderGivesWayToTheSendersNewerOne) {
  ServerOptions options;
  options.soft_pending_output = 512 * 1024;
  options.max_pending_output = 3 << 20;  // less than the four snapshots together
  start(options);
  Connection host = peer("host");
  Connection reader = peer("reader");
  ASSERT_TRUE(read_frames(reader, 1));
  ASSERT_TRUE(read_frames(host, 1));
  // A host answering requests again and again while the reader has not read yet.
  for (uint8_t state : {1, 2, 2, 3, 4}) {
    host.queue(encode(DocumentSnapshot{kRoute, Bytes(1 << 20, state)}));
  }
  flush_all(host);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The first is being written when the others come; of those only the newest is left.
  EXPECT_EQ(mutation_heads(reader), (std::vector<uint8_t>{1, 4}));
}

TEST_F(ServerFixture, WhatALeavingPeerSentIsRoutedEvenWhenWritingToItFails) {
  ServerOptions options;
  options.read_budget = 1024;  // the broker reads the leaver's backlog slowly...
  start(options);
  Connection reader = peer("reader");
  Connection talker = peer("talker");
  Connection leaver = peer("leaver");
  ASSERT_TRUE(read_frames(leaver, 1));  // welcome: all three have joined by now
  // 24 updates of 8192 bytes are 196608 bytes, at least 192 wake-ups at 1024 bytes each, which
  // leaves time for the talker to write while the backlog is still being read.
  const int kUpdates = 24;
  for (int i = 0; i < kUpdates; ++i) {
    leaver.queue(encode(DocumentUpdate{std::nullopt, Bytes(8192, 1)}));
  }
  while (!*leaver.flush()) {
    pollfd p{leaver.fd(), POLLOUT, 0};
    ::poll(&p, 1, 10);
  }
  { Connection gone = std::move(leaver); }  // ...and it leaves while the room talks to it
  // These go to the whole room, so the broker also tries to write to the connection that has just
  // gone.
  for (int i = 0; i < 50; ++i) {
    talker.queue(encode(DocumentUpdate{std::nullopt, Bytes(16, 2)}));
    ASSERT_TRUE(talker.flush().ok());
  }
  auto seen = mutations_by_sender(reader);
  EXPECT_EQ(seen["leaver"], kUpdates);
  EXPECT_EQ(seen["talker"], 50);
}

TEST_F(ServerFixture, SilentAndStalledConnectionsAreDroppedOthersStay) {
  ServerOptions options;
  options.hello_timeout = std::chrono::milliseconds(100);
  options.frame_stall = std::chrono::milliseconds(100);
  start(options);
  Connection silent = std::move(*Connection::adopt(std::move(*connect_unix(socket_))));
  Connection stalled = peer("stalled");
  Bytes half = encode(DocumentUpdate{std::nullopt, Bytes(4096, 1)});
  // Only the first half is sent and the rest never follows, so the broker is left with an
  // unfinished frame.
  half.resize(half.size() / 2);
  stalled.queue(std::move(half));
  ASSERT_TRUE(*stalled.flush());
  Connection idle = peer("idle");
  EXPECT_TRUE(closed_within(silent, std::chrono::seconds(2)));
  EXPECT_TRUE(closed_within(stalled, std::chrono::seconds(2)));
  // Idle has said hello and has no frame under way, so neither deadline applies to it; 300 ms is
  // three times each of them.
  EXPECT_FALSE(closed_within(idle, std::chrono::milliseconds(300)));
}

TEST_F(ServerFixture, ConnectionsBeyondTheCapAreClosedAtOnce) {
  ServerOptions options;
  options.max_connections = 2;
  start(options);
  Connection a = peer("a");
  Connection b = peer("b");
  // The welcome shows that b has been accepted, and a connected before it, so both places are
  // taken when c arrives.
  ASSERT_TRUE(read_frames(b, 1));
  Connection c = std::move(*Connection::adopt(std::move(*connect_unix(socket_))));
  EXPECT_TRUE(closed_within(c, std::chrono::seconds(2)));
  { Connection gone = std::move(a); }
  // Gives the broker time to notice that a has closed; until then d would be one connection too
  // many.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  Connection d = peer("d");
  EXPECT_TRUE(read_frames(d, 1));  // welcome
}

TEST_F(ServerFixture, ARequesterThatDoesNotReadIsHeldThenDroppedAndTheRoomFlows) {
  ServerOptions options;
  options.soft_pending_output = 64 * 1024;
  options.stuck_after = std::chrono::milliseconds(300);
  start(options);
  Connection provider = peer("provider");
  PublishActions published;
  // 50 actions of 8192 bytes make a page of about 400 KiB, over six times the 64 KiB soft bound,
  // so a single unread page can put a requester over it.
  for (int i = 0; i < 50; ++i) {
    published.actions.push_back(
        {"", "photos", "r" + std::to_string(i), "a", std::string(8192, 'x')});
  }
  provider.queue(encode(published));
  flush_all(provider);
  Connection reader = peer("reader");
  Connection flooder = peer("flooder");
  flooder.queue(encode(CatalogueRequest{0, std::nullopt}));
  flush_all(flooder);
  ASSERT_TRUE(read_frames(flooder, 2));  // welcome and the first page: the catalogue is there
  // Each request asks for a page of 400 KiB; the flooder reads none of them.
  for (uint64_t i = 1; i < 2000; ++i) flooder.queue(encode(CatalogueRequest{i, std::nullopt}));
  (void)flooder.flush();
  for (int i = 0; i < 20; ++i) provider.queue(encode(DocumentUpdate{std::nullopt, Bytes(64, 1)}));
  flush_all(provider);
  // Shows that the room still flows while the flooder is over its bound and before the test looks
  // at whether it was dropped.
  EXPECT_TRUE(read_frames(reader, 1 + 20));  // welcome, then every update
  std::this_thread::sleep_for(options.stuck_after * 2);
  EXPECT_TRUE(closed_within(flooder, std::chrono::seconds(3)));
}

TEST_F(ServerFixture, WarnsWhenOthersMayWriteToTheSocketDirectory) {
  std::ostringstream log;
  vorn::log::install(vorn::log::Filter::info(), &log);
  // The returned Server is a temporary, destroyed at the end of the statement, so its socket is
  // already removed when the next one is made.
  ASSERT_TRUE(Server::listen(ServerOptions{socket_}).ok());  // private directory: quiet
  EXPECT_EQ(log.str(), "");
  const fs::path shared = dir_ / "shared";
  fs::create_directories(shared);
  // Set explicitly because the process umask is applied to directories as they are created; this
  // gives exactly the 0777 looked for below.
  fs::permissions(shared, fs::perms::all);
  ASSERT_TRUE(Server::listen(ServerOptions{(shared / "b.sock").string()}).ok());
  vorn::log::uninstall();
  EXPECT_NE(log.str().find("WARN vorn_broker: the socket directory is writable by other users"),
            std::string::npos)
      << log.str();
  EXPECT_NE(log.str().find("mode=0777"), std::string::npos);
}

TEST_F(ServerFixture, ReplacesAStaleSocketButNotALiveBrokerOrAFile) {
  {
    // A socket file nobody listens on.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, socket_.c_str());
    // Closing a bound Unix socket does not remove its path, so the file remains with nobody behind
    // it.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ::close(fd);
  }
  start(ServerOptions{});
  // The first server is listening on this path by now, so the same call that replaced the stale
  // file must fail here.
  auto second = Server::listen(ServerOptions{socket_});
  ASSERT_FALSE(second.ok());
  EXPECT_NE(second.error().chain().find("another broker is already serving"), std::string::npos);

  // An ordinary file at the path is neither replaced nor deleted.
  const std::string file = (dir_ / "plain").string();
  std::ofstream(file) << "keep me";
  EXPECT_FALSE(Server::listen(ServerOptions{file}).ok());
  EXPECT_TRUE(fs::exists(file));
}

}  // namespace
}  // namespace vorn_broker
