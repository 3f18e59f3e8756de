// Starts vorn-broker and vorn-agent and checks how the agent joins the room, over an
// explicit endpoint and over an inherited socket, and how it ends when the broker goes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "host/wire/connection.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kRoom = "8b1c2e9a-0000-4000-8000-000000000001";

// A child process with its standard output and error captured.
class Child {
 public:
  // args[0] must be a path, as posix_spawn does not search PATH. Both vectors are taken by value
  // because the constructor adds to `env` and passes pointers into their strings.
  Child(std::vector<std::string> args, std::vector<std::string> env, int keep_fd = -1) {
    int out[2], err[2];
    // Close-on-exec keeps these descriptors out of other children; dup2 clears the flag on the
    // copies at 1 and 2. A write end left open anywhere would keep the reader from seeing end of
    // file, which is also why the parent closes its own after the spawn.
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // The child sees the same descriptor number, so an environment variable can name it.
    if (keep_fd >= 0) ::fcntl(keep_fd, F_SETFD, 0);  // inherited by the child
    // Drops inherited VORN_ settings so that the caller's shell cannot change the run. Those
    // passed in `env` are already in the list and stay.
    for (char** e = environ; *e; ++e) {
      if (std::string(*e).rfind("VORN_", 0) != 0) env.push_back(*e);
    }
    // These point into `args` and `env`, which must not change from here until the spawn.
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    out_ = vorn::UniqueFd(out[0]);
    err_ = vorn::UniqueFd(err[0]);
  }
  ~Child() {
    // wait_exit sets pid_ to -1 once the child is reaped, and kill with -1 would signal every
    // process this user may signal.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // Reads standard output until it contains `text` or 5 s pass.
  bool wait_for_output(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // Searches all output read so far, so text seen by an earlier call matches at once and text
    // split over two reads is still found.
    while (stdout_.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      pollfd p{out_.get(), POLLIN, 0};
      // The short timeout lets the deadline be checked while the child is silent.
      if (::poll(&p, 1, 50) <= 0) continue;
      char buf[4096];
      ssize_t n = ::read(out_.get(), buf, sizeof(buf));
      if (n <= 0) return stdout_.find(text) != std::string::npos;
      stdout_.append(buf, static_cast<size_t>(n));
    }
    return true;
  }
  // Only sends the signal. Call it before wait_exit has reaped the child, while pid_ is still
  // valid.
  void terminate() { ::kill(pid_, SIGTERM); }
  // Exit status after at most 5 s (-1 when still running), with standard error.
  int wait_exit() {
    // 500 tries 10 ms apart make the 5 s.
    for (int i = 0; i < 500; ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        // Standard error is read only here, so err() is empty until the child has ended.
        char buf[4096];
        ssize_t n;
        while ((n = ::read(err_.get(), buf, sizeof(buf))) > 0) stderr_.append(buf, size_t(n));
        // Death by a signal is reported as shells do: SIGTERM, 15, gives 143.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(10ms);
    }
    return -1;
  }
  const std::string& out() const { return stdout_; }
  const std::string& err() const { return stderr_; }

 private:
  pid_t pid_ = -1;
  vorn::UniqueFd out_, err_;
  std::string stdout_, stderr_;
};

class AgentJoin : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel runs apart, and remove_all clears what an earlier process with
    // the same id left behind.
    dir_ = fs::temp_directory_path() / ("vorn-agent-join-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    socket_ = (dir_ / "broker.sock").string();
    broker_ = std::make_unique<Child>(
        std::vector<std::string>{VORN_BROKER_BIN, "--socket", socket_}, std::vector<std::string>{});
    // Without this wait an agent could try to connect before the broker listens.
    ASSERT_TRUE(broker_->wait_for_output("serving the room"));
  }
  void TearDown() override {
    // Both children are killed and reaped before their directory is removed.
    agent_.reset();
    broker_.reset();
    fs::remove_all(dir_);
  }
  std::vector<std::string> agent_env() {
    return {"VORN_LOG=debug", "VORN_PROVIDERS=" + (dir_ / "none.json").string()};
  }

  fs::path dir_;
  std::string socket_;
  std::unique_ptr<Child> broker_;
  std::unique_ptr<Child> agent_;
};

TEST_F(AgentJoin, JoinsOverTheEndpointReasksAndEndsWhenTheBrokerGoes) {
  agent_ = std::make_unique<Child>(std::vector<std::string>{VORN_AGENT_BIN, "--workspace", kRoom,
                                                            "--endpoint", socket_, "--no-model"},
                                   agent_env());
  // Reading goes on until this text appears, so the two lines looked up below must have been
  // printed by then.
  ASSERT_TRUE(agent_->wait_for_output("asked the room for the document again")) << agent_->out();
  const std::string& out = agent_->out();
  const auto joined = out.find(
      "INFO vorn_agent::session: joined the room; waiting for the document "
      "transport=typed-endpoint");
  const auto choice = out.find(
      "INFO vorn_agent::session: action choice: no model available; the keyword vocabulary "
      "chooses live=false");
  ASSERT_NE(joined, std::string::npos) << out;
  ASSERT_NE(choice, std::string::npos) << out;
  EXPECT_LT(joined, choice);
  EXPECT_TRUE(broker_->wait_for_output("participant joined participant=Claude kind=agent"));

  // Exit status 0 shows that the broker handles SIGTERM, as dying from it would give 143. The
  // agent must then end by itself with status 1.
  broker_->terminate();
  EXPECT_EQ(broker_->wait_exit(), 0);
  EXPECT_EQ(agent_->wait_exit(), 1);
  EXPECT_NE(agent_->err().find("Error: the broker closed the connection"), std::string::npos)
      << agent_->err();
}

TEST_F(AgentJoin, AdoptsTheInheritedSocket) {
  auto fd = vorn_wire::connect_unix(socket_);
  ASSERT_TRUE(fd.ok());
  // No --endpoint here: the agent gets the connected socket by number, and passing the descriptor
  // as keep_fd is what keeps it open across the spawn.
  agent_ = std::make_unique<Child>(
      std::vector<std::string>{VORN_AGENT_BIN, "--workspace", kRoom, "--no-model"},
      std::vector<std::string>{"VORN_LOG=info", "VORN_SVC_COLLAB_FD=" + std::to_string(fd->get()),
                               "VORN_PROVIDERS=" + (dir_ / "none.json").string()},
      fd->get());
  EXPECT_TRUE(agent_->wait_for_output(
      "joined the room; waiting for the document transport=VORN_SVC_COLLAB_FD"))
      << agent_->out();
}

TEST_F(AgentJoin, NothingListeningAtTheEndpointIsAnError) {
  // The fixture's broker is running, but on another socket path, so only this endpoint is missing.
  agent_ = std::make_unique<Child>(
      std::vector<std::string>{VORN_AGENT_BIN, "--workspace", kRoom, "--endpoint",
                               (dir_ / "nobody.sock").string(), "--no-model"},
      agent_env());
  EXPECT_EQ(agent_->wait_exit(), 1);
  EXPECT_NE(
      agent_->err().find("Error: connect to typed endpoint at " + (dir_ / "nobody.sock").string()),
      std::string::npos)
      << agent_->err();
}

}  // namespace
