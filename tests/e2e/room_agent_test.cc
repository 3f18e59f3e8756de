// Starts vorn-broker and vorn-agent and checks how the agent joins the room, over an
// explicit endpoint and over an inherited socket, and how it ends when the broker goes.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "host/wire/connection.h"
#include "tests/e2e/process.h"

namespace {

namespace fs = std::filesystem;
using vorn_e2e::Broker;
using vorn_e2e::Child;
using vorn_e2e::kRoom;

// Each test gets its own broker in a private directory and starts the agent itself, since the way
// it is told of the broker is what differs.
class AgentJoin : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = vorn_e2e::private_temp_dir("vorn-agent-join");
    socket_ = (dir_ / "broker.sock").string();
    broker_ = std::make_unique<Broker>(socket_, dir_ / "broker.log");
    ASSERT_TRUE(broker_->wait_for("serving the room"));
  }
  void TearDown() override {
    // The agent goes before the broker and the broker before the directory, so neither loses what
    // it uses while it still runs.
    agent_.reset();
    broker_.reset();
    fs::remove_all(dir_);
  }
  // Child drops inherited VORN_ variables, so they are set here; nothing in the fixture writes
  // none.json, so the providers path names no file.
  std::vector<std::string> agent_env() {
    return {"VORN_LOG=debug", "VORN_PROVIDERS=" + (dir_ / "none.json").string()};
  }
  // The agent, its standard output and error apart.
  std::unique_ptr<Child> agent(std::vector<std::string> args, std::vector<std::string> env,
                               int keep_fd = -1) {
    return std::make_unique<Child>(std::move(args), dir_ / "agent.out", dir_ / "agent.err",
                                   std::move(env), keep_fd);
  }

  fs::path dir_;
  std::string socket_;
  std::unique_ptr<Broker> broker_;
  std::unique_ptr<Child> agent_;
};

TEST_F(AgentJoin, JoinsOverTheEndpointReasksAndEndsWhenTheBrokerGoes) {
  agent_ = agent({VORN_AGENT_BIN, "--workspace", kRoom, "--endpoint", socket_, "--no-model"},
                 agent_env());
  // Waits for the latest of the lines checked below, so the copy of the output taken next already
  // holds the earlier ones.
  ASSERT_TRUE(agent_->wait_for("asked the room for the document again")) << agent_->out();
  const std::string out = agent_->out();
  const auto joined = out.find(
      "INFO vorn_agent::session: joined the room; waiting for the document "
      "transport=typed-endpoint");
  const auto choice = out.find(
      "INFO vorn_agent::session: action choice: no model available; the keyword vocabulary "
      "chooses live=false");
  ASSERT_NE(joined, std::string::npos) << out;
  ASSERT_NE(choice, std::string::npos) << out;
  EXPECT_LT(joined, choice);
  EXPECT_TRUE(broker_->wait_for("participant joined participant=Claude kind=agent"));

  // signal and wait_exit instead of stop: the wait is bounded and gives the decoded exit code, and
  // reaping leaves TearDown nothing to signal.
  broker_->signal(SIGTERM);
  EXPECT_EQ(broker_->wait_exit(), 0);
  EXPECT_EQ(agent_->wait_exit(), 1);
  EXPECT_NE(agent_->err().find("Error: the broker closed the connection"), std::string::npos)
      << agent_->err();
}

TEST_F(AgentJoin, AdoptsTheInheritedSocket) {
  auto fd = vorn_wire::connect_unix(socket_);
  ASSERT_TRUE(fd.ok());
  // With no --endpoint, the agent is given only the descriptor number in its environment; the
  // number stays valid because keep_fd clears close-on-exec and spawning keeps descriptor numbers.
  agent_ = agent({VORN_AGENT_BIN, "--workspace", kRoom, "--no-model"},
                 {"VORN_LOG=info", "VORN_SVC_COLLAB_FD=" + std::to_string(fd->get()),
                  "VORN_PROVIDERS=" + (dir_ / "none.json").string()},
                 fd->get());
  EXPECT_TRUE(
      agent_->wait_for("joined the room; waiting for the document transport=VORN_SVC_COLLAB_FD"))
      << agent_->out();
}

TEST_F(AgentJoin, NothingListeningAtTheEndpointIsAnError) {
  agent_ = agent({VORN_AGENT_BIN, "--workspace", kRoom, "--endpoint",
                  (dir_ / "nobody.sock").string(), "--no-model"},
                 agent_env());
  // An exit code of 1 also shows that it gave up within 5 s: one still trying would give -1.
  EXPECT_EQ(agent_->wait_exit(), 1);
  EXPECT_NE(
      agent_->err().find("Error: connect to typed endpoint at " + (dir_ / "nobody.sock").string()),
      std::string::npos)
      << agent_->err();
}

}  // namespace
