// A joined room session for tests: the far end of a socket pair plays the broker,
// time is fake, and the log is captured.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "apps/agent/src/room/session.h"
#include "host/common/env.h"
#include "host/common/log.h"
#include "host/wire/codec.h"
#include "host/wire/test_peer.h"

namespace vorn_agent::testing {

using namespace vorn_wire;

// Simulated time that can play the room while the agent waits: `on_sleep` runs after
// every sleep, so a test can answer what the agent just sent.
class ScriptedClock final : public vorn::Clock {
 public:
  Instant now() const override { return fake_.now(); }
  int64_t wall_ms() const override { return fake_.wall_ms(); }
  void sleep_for(std::chrono::nanoseconds d) override {
    fake_.advance(d);
    if (on_sleep) on_sleep();
  }
  void advance(std::chrono::nanoseconds d) { fake_.advance(d); }

  std::function<void()> on_sleep;

 private:
  vorn::FakeClock fake_;
};

// A joined session on a socket pair whose far end plays the broker, in fake time.
class SessionFixture : public ::testing::Test {
 protected:
  void SetUp() override { vorn::log::install(*vorn::log::Filter::parse("debug"), &log_); }
  void TearDown() override {
    clock_.on_sleep = nullptr;
    vorn::log::uninstall();
  }

  RoomSession join_with(SessionConfig config) {
    auto [broker, fd] = vorn_wire::testing::broker_pair();
    broker_.emplace(std::move(broker));
    auto manager = CollaborationManager::for_route_from(
        std::move(fd), {config.app, config.workspace.to_string(), config.record}, config.name,
        "agent", std::nullopt);
    // No variables: no provider configuration, so no model.
    auto session = join(std::move(config), std::move(*manager), clock_, vorn::fixed_env({}));
    EXPECT_TRUE(session.ok());
    return std::move(*session);
  }
  static SessionConfig config() {
    SessionConfig c;
    c.app = "so.vorn.word-processor";
    c.name = "Claude";
    c.endpoint = "/run/broker.sock";
    c.workspace = *vorn::Uuid::parse("8b1c2e9a-0000-4000-8000-000000000001");
    c.model_timeout = vorn::Duration::from_millis(9000);
    c.await_document = vorn::Duration::from_millis(1500);
    c.use_model = false;
    return c;
  }
  // config() for an agent the room has admitted ("invited") under its own name.
  static SessionConfig admitted_config() {
    SessionConfig c = config();
    c.permission_context = vorn_ui::permissions::PermissionContext::from_capabilities(
        {vorn_ui::permissions::IdentityCapability{"agent", c.name}},
        {vorn_ui::permissions::AdmissionCapability{c.app, c.name, "invited"}});
    return c;
  }
  // Joins with `c`, takes what the join sent, and from then on runs `play_room` after
  // every sleep of the agent: the room answers while the agent waits.
  RoomSession join_playing(SessionConfig c, std::function<void()> play_room) {
    RoomSession session = join_with(std::move(c));
    at_broker();
    clock_.on_sleep = std::move(play_room);
    return session;
  }
  std::vector<Message> at_broker() { return vorn_wire::testing::received(*broker_); }

  // Delivers `message` to the agent as the broker would.
  void deliver(const Message& message) {
    ASSERT_TRUE(vorn_wire::testing::deliver(*broker_, message));
  }
  // A document mutation carrying `bytes`.
  void deliver_mutation(MutationKind kind, const std::string& bytes) {
    deliver(DocumentMutation{kind, Route{"so.vorn.word-processor", kRoom, std::nullopt},
                             Bytes(bytes.begin(), bytes.end()), "host"});
  }
  std::string log() const { return log_.str(); }
  bool logged(const std::string& line) const { return log_.str().find(line) != std::string::npos; }

  static constexpr char kRoom[] = "8b1c2e9a-0000-4000-8000-000000000001";
  ScriptedClock clock_;
  std::optional<Connection> broker_;
  std::ostringstream log_;
};

}  // namespace vorn_agent::testing
