/*
 * Drives a RoomWire over a real collaboration manager whose other end, the broker, is held by the
 * test. Catalogue answers serve as numbered markers, so their sequence numbers show the order in
 * which events are handed out. Time is faked: a ten-second wait costs no real time, and each sleep
 * can be counted.
 */
#include "apps/agent/src/room/wire.h"

#include <gtest/gtest.h>

#include "host/wire/codec.h"
#include "host/wire/test_peer.h"

namespace vorn_agent {
namespace {

using namespace vorn_wire;

// Fake time that also records every sleep.
class RecordingClock final : public vorn::Clock {
 public:
  Instant now() const override { return fake_.now(); }
  int64_t wall_ms() const override { return fake_.wall_ms(); }
  // Advancing the fake time by the requested step is what carries a waiting loop to its deadline;
  // without it the loop would never end.
  void sleep_for(std::chrono::nanoseconds d) override {
    sleeps.push_back(d);
    fake_.advance(d);
  }
  std::vector<std::chrono::nanoseconds> sleeps;

 private:
  vorn::FakeClock fake_;
};

class WireFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto [broker, fd] = vorn_wire::testing::broker_pair();
    broker_.emplace(std::move(broker));
    auto manager = CollaborationManager::for_route_from(
        std::move(fd), Route{"app", "room", std::nullopt}, "Claude", "agent", std::nullopt);
    wire_.emplace(std::move(*manager), clock_);
  }
  void from_broker(uint64_t seq) {
    ASSERT_TRUE(vorn_wire::testing::deliver(*broker_, CatalogueAnswer{seq, CataloguePage{}}));
  }
  // The next event has to be a catalogue answer, because the result of get() is used without a
  // check.
  uint64_t next_seq() {
    auto event = wire_->next_event(std::chrono::milliseconds(100));
    EXPECT_TRUE(event.ok() && event->has_value());
    return (*event)->get<CatalogueAnswer>()->seq;
  }

  // Declared before `wire_` and so destroyed after it, since the wire keeps a pointer to this
  // clock.
  RecordingClock clock_;
  std::optional<Connection> broker_;
  std::optional<RoomWire> wire_;
};

TEST_F(WireFixture, QueuedEventsComeBeforeNewlyPolledOnes) {
  from_broker(1);
  from_broker(2);
  EXPECT_EQ(next_seq(), 1u);  // 2 now waits in the queue
  from_broker(3);
  // This call polls before it takes from the queue, so 3 is appended behind the waiting 2 and
  // cannot overtake it.
  EXPECT_EQ(next_seq(), 2u);
  EXPECT_EQ(next_seq(), 3u);
}

TEST_F(WireFixture, PutBackEventsComeFirstInArrivalOrder) {
  for (uint64_t seq : {1, 2, 3}) from_broker(seq);
  std::vector<CollabEvent> set_aside;
  for (int i = 0; i < 2; ++i)
    set_aside.push_back(**wire_->next_event(std::chrono::milliseconds(0)));
  from_broker(4);
  // At this point 3 is still queued and 4 has not been polled. Putting 1 and 2 back in front gives
  // 1, 2, 3, and 4 joins at the end.
  wire_->put_back(std::move(set_aside));
  EXPECT_EQ(next_seq(), 1u);
  EXPECT_EQ(next_seq(), 2u);
  EXPECT_EQ(next_seq(), 3u);
  EXPECT_EQ(next_seq(), 4u);
}

TEST_F(WireFixture, NothingArrivingEndsAtTheDeadlineSleepingAtMostFiveMillisecondsAtATime) {
  const auto start = clock_.now();
  auto event = wire_->next_event(std::chrono::milliseconds(12));
  ASSERT_TRUE(event.ok());
  EXPECT_FALSE(event->has_value());
  // The last sleep is cut to the time that remains, so the wait does not overshoot. With 12, 7 and
  // 2 ms left, the steps are 5, 5 and 2.
  EXPECT_EQ(clock_.now() - start, std::chrono::milliseconds(12));
  for (auto d : clock_.sleeps) EXPECT_LE(d, kPollSleep);
  EXPECT_EQ(clock_.sleeps.size(), 3u);  // 5 + 5 + 2
}

TEST_F(WireFixture, AwaitingAnAnswerAppliesMutationsAndPutsTheRestBack) {
  from_broker(1);
  // Sits between answers 1 and 2, so it has to be applied while the wait is still setting other
  // events aside.
  broker_->queue(encode(DocumentMutation{MutationKind::kOtherRoute, {}, {7}, "wp"}));
  from_broker(2);
  from_broker(3);
  int mutations = 0;
  auto answer = wire_->await_answer(
      std::chrono::seconds(10),
      [](const CollabEvent& e) {
        auto* answer = e.get<CatalogueAnswer>();
        return answer && answer->seq == 3;
      },
      [&](const CollabEvent&) {
        ++mutations;
        return vorn::Status();
      });
  ASSERT_TRUE(answer.ok() && answer->has_value());
  EXPECT_EQ((*answer)->get<CatalogueAnswer>()->seq, 3u);
  EXPECT_EQ(mutations, 1);
  // The handler consumed the mutation and the caller received 3, so only 1 and 2 return to the
  // queue.
  EXPECT_EQ(next_seq(), 1u);
  EXPECT_EQ(next_seq(), 2u);

  // Silence: nothing after the timeout, the set-aside event back in the queue.
  from_broker(4);
  const auto start = clock_.now();
  // This predicate accepts nothing, so 4 is set aside and the wait runs through its slices to the
  // full ten seconds.
  answer = wire_->await_answer(
      std::chrono::seconds(10), [](const CollabEvent&) { return false; },
      [](const CollabEvent&) { return vorn::Status(); });
  ASSERT_TRUE(answer.ok());
  EXPECT_FALSE(answer->has_value());
  EXPECT_EQ(clock_.now() - start, std::chrono::seconds(10));
  EXPECT_EQ(next_seq(), 4u);
}

TEST_F(WireFixture, ALostBrokerIsAnError) {
  // Destroying the broker's end closes the connection. The next poll reports that as an error,
  // which differs from the empty result of a timeout.
  broker_.reset();
  auto event = wire_->next_event(std::chrono::milliseconds(20));
  ASSERT_FALSE(event.ok());
  EXPECT_EQ(event.error().message(), "the broker closed the connection");
}

}  // namespace
}  // namespace vorn_agent
