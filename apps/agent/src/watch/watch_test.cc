#include "apps/agent/src/watch/watch.h"

#include <gtest/gtest.h>

#include "apps/agent/src/testing/session_test_util.h"

namespace vorn_agent {
namespace {

using namespace vorn_wire;
using testing::SessionFixture;

TEST_F(SessionFixture, JoinSpeaksAndLogsInOrder) {
  RoomSession session = join_with(config());
  auto sent = at_broker();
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
  ASSERT_NE(joined, std::string::npos) << log;
  ASSERT_NE(choice, std::string::npos) << log;
  EXPECT_LT(joined, choice);
  EXPECT_FALSE(session.model_live);
}

TEST_F(SessionFixture, RequestCounterStartsAtOneAndSaturates) {
  RoomSession session = join_with(config());
  EXPECT_EQ(session.link.next_request_seq(), 1u);
  EXPECT_EQ(session.link.next_request_seq(), 2u);
  session.link.request_counter = std::numeric_limits<uint64_t>::max();
  EXPECT_EQ(session.link.next_request_seq(), std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(session.link.next_request_seq(), std::numeric_limits<uint64_t>::max());
}

TEST_F(SessionFixture, WithoutADocumentTheDriverReasksThenGivesUp) {
  RoomSession session = join_with(config());
  at_broker();
  const auto start = clock_.now();
  WatchState state;
  auto status = run_watch_driver(session, state);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(),
            "no participant answered with a document in 1s. Announced "
            "app=so.vorn.word-processor room=8b1c2e9a-0000-4000-8000-000000000001 and no record "
            "(an untitled document). The broker matches all three and drops what does not "
            "match, so if the app has a file open its record is `file:<path>` and this agent "
            "must be given the same one with --record.");
  EXPECT_GE(clock_.now() - start, std::chrono::milliseconds(1500));
  EXPECT_LT(clock_.now() - start, std::chrono::milliseconds(1700));
  size_t requests = 0;
  for (auto& m : at_broker()) requests += std::holds_alternative<DocumentRequest>(m);
  EXPECT_EQ(requests, 1u);  // at 800 ms; the next would be due at 1600 ms
  EXPECT_NE(log_.str().find("DEBUG vorn_agent::session: asked the room for the document again"),
            std::string::npos);
}

TEST_F(SessionFixture, AwaitMessageNamesTheRecord) {
  SessionConfig c = config();
  c.record = "file:/tmp/a b.vwp";
  c.await_document = vorn::Duration::from_millis(60000);
  EXPECT_NE(await_document_message(c).find("in 60s. Announced app=so.vorn.word-processor "
                                           "room=8b1c2e9a-0000-4000-8000-000000000001 and "
                                           "record \"file:/tmp/a b.vwp\". The broker"),
            std::string::npos);
}

TEST_F(SessionFixture, ALostConnectionEndsTheDriver) {
  SessionConfig c = config();
  c.await_document = vorn::Duration{};  // wait forever
  RoomSession session = join_with(c);
  broker_.reset();
  WatchState state;
  auto status = run_watch_driver(session, state);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(), "the broker closed the connection");
}

TEST(ModelProviderFrom, NeedsASelectedModelAmongTheDescriptors) {
  auto config = model_providers::ProviderConfig::parse(
      R"({"active":"k","profiles":[{"key":"k","label":"K","selected_model":"m",
          "tool_discovery":true,"models":[{"id":"m","label":"M"}]}]})");
  auto provider = model_provider_from(*config);
  ASSERT_TRUE(provider.has_value());
  EXPECT_EQ(provider->profile_label, "K");
  EXPECT_EQ(provider->model, "m");
  EXPECT_TRUE(provider->tool_discovery);
  config->profiles[0].selected_model = "M";  // ids compare exactly
  EXPECT_FALSE(model_provider_from(*config).has_value());
  config->active = "other";
  EXPECT_FALSE(model_provider_from(*config).has_value());
}

}  // namespace
}  // namespace vorn_agent
