/*
 * Drives the hub from a single thread, with zero or very short waits, to check event order, the
 * two limits and closing. Small limits make a stream overflow after two events.
 */
#include "tools/room/web/event_hub.h"

#include <gtest/gtest.h>

namespace vorn_room::web {
namespace {

using std::chrono::milliseconds;

TEST(EventHub, AStreamSeesItsResetThenLaterEventsInOrder) {
  int wakes = 0;
  EventHub hub({2, 1024}, [&] { ++wakes; });
  // Neither this event nor the one sent before the reset may show up in the stream's output below.
  hub.publish("before\n");
  auto stream = hub.open();
  ASSERT_TRUE(stream);
  EXPECT_EQ(wakes, 1);
  hub.publish("not yet started\n");
  auto fresh = hub.take_new();
  ASSERT_EQ(fresh.size(), 1u);
  hub.send(*fresh[0], "reset\n");
  hub.publish("one\n");
  hub.publish("two\n");
  EXPECT_EQ(hub.next(*stream, milliseconds(0)), "reset\none\ntwo\n");
  // An empty string means the wait ran out on an open stream; nullopt, as after close() below,
  // means it has ended.
  EXPECT_EQ(hub.next(*stream, milliseconds(1)), "") << "nothing new: a keep-alive is due";
  hub.close(*stream);
  EXPECT_EQ(hub.next(*stream, milliseconds(0)), std::nullopt);
  EXPECT_EQ(hub.open_streams(), 0u);
}

TEST(EventHub, StreamsAreBoundedAndOneThatStopsReadingIsDropped) {
  EventHub hub({2, 100}, nullptr);
  auto slow = hub.open();
  auto live = hub.open();
  EXPECT_FALSE(hub.open()) << "past the bound";
  // An empty event marks the streams as started without using up any backlog.
  for (auto& s : hub.take_new()) hub.send(*s, "");
  const std::string event(60, 'x');
  hub.publish(event);
  EXPECT_EQ(hub.next(*live, milliseconds(0)), event);
  hub.publish(event);  // `slow` never read: its backlog would pass 100 bytes
  EXPECT_EQ(hub.next(*slow, milliseconds(0)), std::nullopt);
  EXPECT_EQ(hub.next(*live, milliseconds(0)), event);
  EXPECT_EQ(hub.dropped(), 1u);
  EXPECT_TRUE(hub.open()) << "the dropped stream's place is free again";
  hub.close_all();
  EXPECT_EQ(hub.next(*live, milliseconds(0)), std::nullopt);
  EXPECT_FALSE(hub.open());
}

}  // namespace
}  // namespace vorn_room::web
