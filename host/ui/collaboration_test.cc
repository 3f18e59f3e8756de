/*
 * Drives a CollaborationManager against a fake broker at the other end of a socket pair. SetUp()
 * starts the manager, so its hello has already been queued when a test begins; the tests then feed
 * raw bytes or encoded messages from the broker side and look at what poll() and the send calls
 * return. One thread can usually play both ends because poll() does not wait for input, but the
 * test of finish_sending() needs a reader thread.
 */
#include "host/ui/collaboration.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <thread>

#include "host/wire/codec.h"
#include "host/wire/test_peer.h"

namespace vorn_ui::collaboration {
namespace {

using namespace vorn_wire;

const Route kRoute{"so.vorn.word-processor", "8b1c2e9a-0000-4000-8000-000000000001", std::nullopt};

// A manager wired to a fake broker end of a socket pair.
class ClientFixture : public ::testing::Test {
 protected:
  // A fatal failure in SetUp() keeps the test body from running, so tests may use manager_ without
  // checking it.
  void SetUp() override {
    auto [broker, fd] = vorn_wire::testing::broker_pair();
    broker_.emplace(std::move(broker));
    auto manager = CollaborationManager::for_route_from(std::move(fd), kRoute, "Claude", "agent",
                                                        std::nullopt);
    ASSERT_TRUE(manager.ok()) << manager.error().chain();
    manager_.emplace(std::move(*manager));
  }
  // What the broker end has received so far.
  std::vector<Message> at_broker() { return vorn_wire::testing::received(*broker_); }
  void from_broker(const Bytes& bytes) {
    ASSERT_TRUE(vorn_wire::testing::deliver_bytes(*broker_, bytes));
  }

  std::optional<Connection> broker_;
  std::optional<CollaborationManager> manager_;
};

TEST_F(ClientFixture, SaysHelloThenJoinsAndRoutesDocumentMessages) {
  ASSERT_TRUE(manager_->join_route(kRoute).ok());
  // Same room, other app, so a target that send() failed to clear would show up in the checks
  // below.
  const Route chat{"so.vorn.chat", kRoute.room_id, std::nullopt};
  ASSERT_TRUE(manager_->send(DocumentUpdate{chat, {1}}).ok());  // send() targets the room
  ASSERT_TRUE(manager_->send_to_route(chat, DocumentSnapshot{std::nullopt, {2}}).ok());
  ASSERT_TRUE(manager_->send(DocumentRequest{}).ok());

  auto got = at_broker();
  // Five frames: the hello from SetUp(), the join and three sends. One stream keeps them in order,
  // so the indexes below are fixed.
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(std::get<Hello>(got[0]),
            (Hello{kProtocolVersion, "Claude", "agent", kRoute, std::nullopt}));
  EXPECT_EQ(std::get<Join>(got[1]).route, kRoute);
  EXPECT_EQ(std::get<DocumentUpdate>(got[2]).target, std::nullopt);
  EXPECT_EQ(std::get<DocumentSnapshot>(got[3]).target, chat);
  EXPECT_TRUE(std::holds_alternative<DocumentRequest>(got[4]));

  auto refused = manager_->send_to_route(chat, Presence{});
  EXPECT_FALSE(refused.ok());
}

TEST_F(ClientFixture, PartialFramesStayBufferedUntilComplete) {
  Bytes first = encode(DocumentMutation{MutationKind::kOwnRoute, kRoute, Bytes(1000, 3), "wp"});
  Bytes second = encode(SnapshotRequest{kRoute.app_id, std::nullopt, "wp"});
  from_broker(encode(Welcome{}));  // session-level: not an event
  // Cuts inside the first message, which carries 1000 bytes of payload and so cannot be whole
  // after 100.
  from_broker(Bytes(first.begin(), first.begin() + 100));

  auto none = manager_->poll();
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());

  Bytes rest(first.begin() + 100, first.end());
  // The tail of one frame and all of the next arrive together, and one poll has to split them.
  rest.insert(rest.end(), second.begin(), second.end());
  from_broker(rest);
  auto events = manager_->poll();
  ASSERT_TRUE(events.ok());
  ASSERT_EQ(events->size(), 2u);
  ASSERT_NE((*events)[0].document_mutation(), nullptr);
  EXPECT_EQ((*events)[0].document_mutation()->bytes.size(), 1000u);
  EXPECT_EQ((*events)[1].document_mutation(), nullptr);
  EXPECT_NE((*events)[1].get<SnapshotRequest>(), nullptr);
}

TEST_F(ClientFixture, BrokerGoingAwayIsReportedAfterWhatItSent) {
  from_broker(encode(SnapshotRequest{kRoute.app_id, std::nullopt, "wp"}));
  broker_.reset();

  auto events = manager_->poll();
  if (events.ok() && events->empty()) events = manager_->poll();
  ASSERT_TRUE(events.ok());
  EXPECT_EQ(events->size(), 1u);

  auto lost = manager_->poll();
  ASSERT_FALSE(lost.ok());
  EXPECT_EQ(lost.error().message(), "the broker closed the connection");
  // The cause keeps the low-level reason. poll() and send() give the same top message because both
  // return the stored loss.
  ASSERT_NE(lost.error().cause(), nullptr);
  auto send = manager_->send(DocumentRequest{});
  ASSERT_FALSE(send.ok());
  EXPECT_EQ(send.error().message(), "the broker closed the connection");
}

TEST_F(ClientFixture, FinishingSendsEverythingWholeThenTheEndOfTheStream) {
  // More than the socket takes at once: the rest waits in the manager's queue.
  const int kUpdates = 64;
  // 64 updates of 64 KiB are 4 MiB of payload, far below the 64 MiB output limit, so each send
  // succeeds even though the socket does not take it all.
  for (int i = 0; i < kUpdates; ++i) {
    ASSERT_TRUE(manager_->send(DocumentUpdate{std::nullopt, Bytes(64 * 1024, 7)}).ok());
  }
  ASSERT_GT(manager_->queued_bytes(), 0u);
  size_t updates = 0;
  bool ended = false;
  // finish_sending() blocks until the output is gone, so the broker side must be read meanwhile.
  // Of the two ends the thread touches only broker_, and its results are read after join(). 2000
  // waits of 5 ms bound the waiting at about 10 seconds.
  std::thread reader([&] {
    for (int i = 0; i < 2000 && !ended; ++i) {
      pollfd p{broker_->fd(), POLLIN, 0};
      ::poll(&p, 1, 5);
      auto state = broker_->read_available();
      while (true) {
        auto frame = broker_->next_frame();
        if (!frame.ok() || !*frame) break;
        auto message = decode(**frame);
        // Adds 1 for an update and 0 for other messages, such as the hello that comes first.
        updates += message.ok() && std::holds_alternative<DocumentUpdate>(*message);
      }
      ended = !state.ok() || *state == Connection::ReadState::kClosed;
    }
  });
  // EXPECT and not ASSERT: returning before join() would destroy a joinable std::thread, which
  // terminates the process.
  EXPECT_TRUE(manager_->finish_sending(std::chrono::seconds(10)).ok());
  reader.join();
  EXPECT_EQ(updates, size_t(kUpdates));
  EXPECT_TRUE(ended);  // while the manager still holds its socket open
  EXPECT_FALSE(manager_->send(DocumentRequest{}).ok());
}

TEST_F(ClientFixture, ABadMessageIsSkippedAndTheConnectionKept) {
  // A message that does not decode, one over the frame limit, a refusal: each is only
  // logged, and what follows them still arrives.
  const Bytes junk = {0, 0, 0, 0, 1, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  Bytes stream = junk;
  // The payload alone fills the limit, so the encoded message is over it.
  Bytes big = encode(
      DocumentMutation{MutationKind::kOtherRoute, kRoute, Bytes(kMaxFrameBytes, 1), "hostile"});
  stream.insert(stream.end(), big.begin(), big.end());
  for (const Message& m : {Message(Refusal{"documentUpdate", "too large"}),
                           Message(SnapshotRequest{kRoute.app_id, std::nullopt, "wp"})}) {
    Bytes b = encode(m);
    stream.insert(stream.end(), b.begin(), b.end());
  }
  broker_->queue(std::move(stream));
  std::vector<CollabEvent> events;
  // The socket may not take the whole stream at once, so broker writes and manager polls alternate
  // in one thread. The count only keeps a failure from looping forever.
  for (int i = 0; i < 20000 && events.empty(); ++i) {
    auto sent = broker_->flush();
    ASSERT_TRUE(sent.ok());
    auto got = manager_->poll();
    ASSERT_TRUE(got.ok()) << got.error().chain();
    for (auto& e : *got) events.push_back(std::move(e));
  }
  ASSERT_EQ(events.size(), 1u);
  EXPECT_NE(events[0].get<SnapshotRequest>(), nullptr);
  EXPECT_TRUE(manager_->send(DocumentRequest{}).ok());
}

TEST_F(ClientFixture, ABrokenFrameTableEndsTheConnectionAndSaysSo) {
  const Bytes junk = {0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0};  // 2^32 segments
  from_broker(junk);
  auto events = manager_->poll();
  ASSERT_FALSE(events.ok());
  // This text is not the one for a closed connection, so a broken stream can be told from a broker
  // that left.
  EXPECT_EQ(events.error().message(), "the broker sent a frame this participant cannot read");
}

TEST_F(ClientFixture, ARefusedJoinEndsTheConnectionWithTheBrokersReason) {
  ASSERT_TRUE(manager_->join_route(kRoute).ok());
  from_broker(encode(Refusal{"join", "a participant named Claude is already in this room"}));
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto events = manager_->poll();
    ASSERT_FALSE(events.ok());
    EXPECT_EQ(events.error().chain(), "a participant named Claude is already in this room");
  }
  EXPECT_FALSE(manager_->send(DocumentRequest{}).ok());
}

TEST(CollaborationManager, RefusesATransportThatIsNoSocket) {
  // dup() gives the manager a descriptor of its own, so closing it leaves standard input open. The
  // test relies on standard input not being a connected stream socket.
  auto manager = CollaborationManager::for_route_from(vorn::UniqueFd(::dup(0)), kRoute, "Claude",
                                                      "agent", std::nullopt);
  EXPECT_FALSE(manager.ok());
}

}  // namespace
}  // namespace vorn_ui::collaboration
