// Hostile participants against a real vorn-broker: each attack runs against its own
// broker process, whose peak memory (VmHWM) must stay bounded while the well-behaved
// participants of the room keep being served.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

#include "host/wire/codec.h"
#include "host/wire/connection.h"
#include "tests/e2e/process.h"

namespace {

using namespace vorn_wire;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vorn_e2e::Broker;
using vorn_e2e::Peer;

// A broker built with AddressSanitizer holds shadow memory and a quarantine of freed
// blocks: its memory bounds are checked in the ordinary build only.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORN_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(VORN_ASAN)
// GCC defines __SANITIZE_ADDRESS__ where Clang answers __has_feature; the second condition keeps
// the macro from being defined twice.
#define VORN_ASAN 1
#endif
#ifdef VORN_ASAN
constexpr bool kMemoryChecked = false;
#else
constexpr bool kMemoryChecked = true;
#endif

// In KiB like VmHWM, so 64 MiB at the highest point of the broker's life.
constexpr long kMaxPeakKiB = 64 * 1024;

// Median time for an update from `writer` to reach `reader`.
std::chrono::microseconds median_latency(Peer& writer, Peer& reader, int rounds = 21) {
  std::vector<std::chrono::microseconds> seen;
  for (int i = 0; i < rounds; ++i) {
    const auto sent = Clock::now();
    writer.send(DocumentUpdate{std::nullopt, Bytes{uint8_t(i)}});
    auto got = reader.next<DocumentMutation>(2s);
    // A lost update counts as an hour, which fails the caller's limit.
    if (!got) return 1h;
    seen.push_back(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - sent));
  }
  std::sort(seen.begin(), seen.end());
  // With 21 rounds this is the eleventh smallest, so a few slow rounds on a loaded machine do not
  // decide the result.
  return seen[seen.size() / 2];
}

// Tests call start themselves, as one needs a descriptor limit, and TearDown judges the broker
// after each attack, so a test body need not check its memory or survival.
class Hostile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = vorn_e2e::private_temp_dir("vorn-hostile");
    socket_ = dir_ / "broker.sock";
  }
  void TearDown() override {
    if (broker_) {
      // Read before the broker is stopped, as /proc has nothing on it later. A dead broker gives
      // -1, which passes the bound, so the alive check below is needed as well.
      const long peak = broker_->status_kib("VmHWM");
      RecordProperty("broker_peak_kib", std::to_string(peak));
      std::cout << "broker peak RSS: " << peak / 1024 << " MiB\n";
      if (kMemoryChecked) EXPECT_LT(peak, kMaxPeakKiB);
      EXPECT_TRUE(broker_->alive()) << log();
    }
    broker_.reset();
    fs::remove_all(dir_);
  }
  void start(std::optional<rlim_t> max_fds = std::nullopt) {
    broker_ = std::make_unique<Broker>(socket_, dir_ / "broker.log", max_fds);
    ASSERT_TRUE(fs::exists(socket_));
  }
  std::string log() const {
    std::ifstream in(dir_ / "broker.log");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  void expect_room_served(Peer& writer, Peer& reader) {
    const auto latency = median_latency(writer, reader);
    std::cout << "update latency (median): " << latency.count() << " us\n";
    EXPECT_LT(latency, 100ms);
  }

  fs::path dir_, socket_;
  std::unique_ptr<Broker> broker_;
};

TEST_F(Hostile, CatalogueRequestFloodFromAPeerThatDoesNotRead) {
  start();
  Peer provider(socket_, "provider");
  // 2000 actions with 1000 bytes of text each make a catalogue of about 2 MB; 20,000 full answers
  // to the requests below would be some 40 GB if they were queued for a peer that never reads.
  PublishActions actions;
  for (int i = 0; i < 2000; ++i) {
    actions.actions.push_back(
        {"", "photos", "photos.album:" + std::to_string(i), "publish", std::string(1000, 'x')});
  }
  provider.send(actions);
  Peer writer(socket_, "writer"), reader(socket_, "reader"), flooder(socket_, "flooder");
  Bytes requests;
  for (uint64_t i = 0; i < 20'000; ++i) {
    Bytes one = encode(CatalogueRequest{i, std::nullopt});
    requests.insert(requests.end(), one.begin(), one.end());
  }
  flooder.push(std::move(requests));
  // Goes on pushing for about half a second at most; if the broker stops reading this peer, bytes
  // stay queued, and a blocking send would hang here.
  for (int i = 0; i < 50 && flooder.push_more(); ++i) std::this_thread::sleep_for(10ms);
  expect_room_served(writer, reader);
}

// The largest updates: relayed whole when they fit in a frame with route and sender,
// refused to their sender when they do not; either way within the memory bound.
TEST_F(Hostile, TheLargestUpdateThatFitsIsRelayed) {
  start();
  Peer writer(socket_, "writer"), reader(socket_, "reader");
  // Leaves 4 KiB of the frame for its framing, route and sender.
  Bytes body(kMaxFrameBytes - 4096);
  // The pattern repeats only every 256 bytes, so lost or shifted pieces show: byte 37 is 259 cut
  // to 3.
  for (size_t i = 0; i < body.size(); ++i) body[i] = uint8_t(i * 7);
  writer.send(DocumentUpdate{std::nullopt, body});
  auto got = reader.next<DocumentMutation>();
  ASSERT_TRUE(got.has_value()) << log();
  EXPECT_EQ(got->sender, "writer");
  EXPECT_TRUE(got->bytes == body);
  body = {};
  got.reset();
  expect_room_served(writer, reader);
}

TEST_F(Hostile, AnUpdateTooLargeToRelayIsRefusedToItsSender) {
  start();
  Peer writer(socket_, "writer"), reader(socket_, "reader");
  // The largest update the broker accepts; relayed, route and sender would pass the limit.
  const size_t overhead = encode(DocumentUpdate{std::nullopt, Bytes(8, 1)}).size() - 8;
  // (A body this large lands in a second segment: 64 bytes leave room for its table.)
  writer.send(DocumentUpdate{std::nullopt, Bytes((kMaxFrameBytes - overhead - 64) / 8 * 8, 1)});
  auto refusal = writer.next<Refusal>();
  ASSERT_TRUE(refusal.has_value()) << log();
  EXPECT_EQ(refusal->kind, "documentMutation");
  expect_room_served(writer, reader);  // the first mutation the reader sees is a small one
}

TEST_F(Hostile, APublicationOfMillionsOfEmptyActions) {
  start();
  Peer writer(socket_, "writer"), reader(socket_, "reader"), publisher(socket_, "publisher");
  PublishActions empty;
  empty.actions.resize(500'000);  // 40 bytes each on the wire
  publisher.send(empty);
  // The Welcome was taken on construction, so none is expected; the call is here to read until the
  // hang-up, which is what sets closed().
  EXPECT_FALSE(publisher.next<Welcome>(2s).has_value());
  EXPECT_TRUE(publisher.closed());
  expect_room_served(writer, reader);
}

TEST_F(Hostile, InvocationsWithHugeIds) {
  start();
  Peer writer(socket_, "writer"), reader(socket_, "reader"), invoker(socket_, "invoker");
  for (int i = 0; i < 50; ++i) {
    InvocationRequest request;
    // The number keeps ids distinct when the letter comes round again at 26. Fifty kept ids would
    // take 50 MiB, most of the memory bound.
    request.invocation_id = std::string(1024 * 1024, char('a' + i % 26)) + std::to_string(i);
    invoker.send(request);
    auto answer = invoker.next<InvocationAnswer>();
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(std::holds_alternative<InvocationRefusal>(answer->answer));
  }
  expect_room_served(writer, reader);
}

TEST_F(Hostile, ConnectionsHoldingUnfinishedFrames) {
  start();
  Peer writer(socket_, "writer"), reader(socket_, "reader");
  std::vector<std::unique_ptr<Peer>> holders;
  Bytes frame = encode(DocumentUpdate{std::nullopt, Bytes(15 * 1024 * 1024, 1)});
  // Cut short by 4096 bytes, so no frame is ever complete; 20 of them buffered whole would be
  // about 300 MiB.
  frame.resize(frame.size() - 4096);
  for (int i = 0; i < 20; ++i) {
    holders.push_back(std::make_unique<Peer>(socket_, "holder" + std::to_string(i)));
    holders.back()->push(frame);
  }
  for (int round = 0; round < 100; ++round) {
    bool more = false;
    // |= and not ||, so each holder gets its turn even after one has reported more.
    for (auto& h : holders) more |= h->push_more();
    if (!more) break;
    std::this_thread::sleep_for(10ms);
  }
  expect_room_served(writer, reader);
}

TEST_F(Hostile, AParticipantThatNeverReadsWhileAnotherSends) {
  start();
  Peer writer(socket_, "writer"), reader(socket_, "reader"), silent(socket_, "silent");
  // Only this thread touches reader until the join. It ends after a second without an update, so
  // the latency check does not start on old ones still arriving.
  std::thread drain([&] {
    while (reader.next<DocumentMutation>(1s)) {
    }
  });
  // 200 updates of 256 KiB are 50 MiB for each receiver, which silent leaves unread.
  for (int i = 0; i < 200; ++i) writer.send(DocumentUpdate{std::nullopt, Bytes(256 * 1024, 1)});
  drain.join();
  expect_room_served(writer, reader);
  EXPECT_NE(log().find("participant=silent room=8b1c2e9a-0000-4000-8000-000000000001 "
                       "reason=does not read what the room sends"),
            std::string::npos)
      << log();
}

TEST_F(Hostile, OutOfDescriptorsAndOverTheConnectionCap) {
  start(64);
  Peer writer(socket_, "writer"), reader(socket_, "reader");
  std::vector<Connection> idle;
  // More connections than 64 descriptors allow; connect can still succeed, since the kernel queues
  // connections the broker has not accepted. idle keeps them open through the measurement.
  for (int i = 0; i < 100; ++i) {
    auto fd = connect_unix(socket_.string());
    if (fd.ok()) idle.push_back(std::move(*Connection::adopt(std::move(*fd))));
  }
  const auto cpu_before = broker_->cpu();
  std::this_thread::sleep_for(2s);
  // A broker spinning on connections it cannot accept would use close to 2000 ms here; the 200 ms
  // allowed is a tenth of one core.
  const auto cpu = broker_->cpu() - cpu_before;
  std::cout << "broker CPU over 2 s out of descriptors: " << cpu.count() << " ms\n";
  EXPECT_LT(cpu, 200ms);
  const std::string text = log();
  // Counts all log lines, so a line for each retried accept would soon exceed the limit.
  const auto warnings = std::count(text.begin(), text.end(), '\n');
  EXPECT_LT(warnings, 50) << text.substr(0, 2000);
  EXPECT_NE(text.find("out of file descriptors"), std::string::npos);
}

TEST_F(Hostile, ANameThatWouldForgeLogLines) {
  start();
  // The name holds a line break, a made-up log entry and a terminal escape that clears the screen;
  // the log must show the break as a backslash and an n.
  Peer forger(socket_, "x\n2026-01-01T00:00:00.000000Z  INFO vorn_broker: forged\x1b[2J");
  forger.send(DocumentRequest{});
  std::this_thread::sleep_for(200ms);
  const std::string text = log();
  EXPECT_EQ(text.find("\n2026-01-01"), std::string::npos) << text;
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  EXPECT_NE(text.find("x\\n2026-01-01"), std::string::npos) << text;
}

}  // namespace
