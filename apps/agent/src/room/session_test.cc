/*
 * Checks what joining sends to the broker and logs, and how the request counter behaves at both
 * ends of its range.
 */
#include "apps/agent/src/room/session.h"

#include <gtest/gtest.h>

#include <limits>

#include "apps/agent/src/testing/session_test_util.h"

namespace vorn_agent {
namespace {

using namespace vorn_wire;
using testing::SessionFixture;

TEST_F(SessionFixture, JoinSpeaksAndLogsInOrder) {
  RoomSession session = join_with(config());
  auto sent = at_broker();
  // Asserted rather than expected, because the indexing below needs all four messages.
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(std::get<Hello>(sent[0]).kind, "agent");
  EXPECT_EQ(std::get<Join>(sent[1]).route, session.link.route());
  EXPECT_TRUE(std::holds_alternative<DocumentRequest>(sent[2]));
  EXPECT_EQ(std::get<Presence>(sent[3]),
            (Presence{"", RoomLocation{"8b1c2e9a-0000-4000-8000-000000000001"}, Idle{}}));

  const std::string log = log_.str();
  const auto joined = log.find(
      "INFO vorn_agent::session: joined the room; waiting for the document "
      "transport=typed-endpoint app=so.vorn.word-processor "
      "room=8b1c2e9a-0000-4000-8000-000000000001 record=None name=Claude");
  const auto choice = log.find(
      "INFO vorn_agent::session: action choice: no model available; the keyword vocabulary "
      "chooses live=false model=None timeout_ms=9000");
  // Both lines must be found before their positions are compared: npos is the largest size_t, so a
  // missing second line would otherwise pass EXPECT_LT.
  ASSERT_NE(joined, std::string::npos) << log;
  ASSERT_NE(choice, std::string::npos) << log;
  EXPECT_LT(joined, choice);
  EXPECT_FALSE(session.model_live);
}

TEST_F(SessionFixture, RequestCounterStartsAtOneAndSaturates) {
  RoomSession session = join_with(config());
  EXPECT_EQ(session.link.next_request_seq(), 1u);
  EXPECT_EQ(session.link.next_request_seq(), 2u);
  // Sets the counter to its maximum. The first call returns that value, and the second must return
  // it again; a plain increment would wrap to 0 there.
  session.link.request_counter = std::numeric_limits<uint64_t>::max();
  EXPECT_EQ(session.link.next_request_seq(), std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(session.link.next_request_seq(), std::numeric_limits<uint64_t>::max());
}

}  // namespace
}  // namespace vorn_agent
