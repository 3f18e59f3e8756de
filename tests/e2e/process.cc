/*
 * Starts the real programs with posix_spawn and watches them from outside through their output
 * files, /proc and waitpid. Child holds the pid; wait_exit and stop reap the process and set pid_
 * to -1, which tells the destructors that nothing is left to kill. Peer drives one connection:
 * sends queue bytes and flush them, receives hand out whole frames already buffered before they
 * poll and read more. The waits compare a steady clock with a deadline, but stop and send_bytes
 * have no time limit.
 */
#include "tests/e2e/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace vorn_e2e {
namespace {

using Clock = std::chrono::steady_clock;

std::string slurp(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

fs::path private_temp_dir(const std::string& name) {
  const fs::path dir = fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
  return dir;
}

Child::Child(std::vector<std::string> args, const fs::path& out, const fs::path& err,
             std::vector<std::string> env, int keep_fd)
    : out_(out), err_(err.empty() ? out : err) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Sharing one descriptor shares one file offset, so the two streams append in turn; opening the
  // file twice would let each overwrite the other.
  if (err_ == out_) {
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  if (keep_fd >= 0) ::fcntl(keep_fd, F_SETFD, 0);  // inherited by the child
  for (char** e = environ; *e; ++e) {
    if (std::string(*e).rfind("VORN_", 0) != 0) env.push_back(*e);
  }
  // These hold pointers into the strings of args and env, so they are filled only after env has
  // taken its last entry; growing it later could leave them dangling.
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  EXPECT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()), 0) << args[0];
  posix_spawn_file_actions_destroy(&actions);
}

Child::~Child() {
  // The guard matters: kill with a pid of -1 would signal every process this user may signal.
  if (pid_ > 0) stop(SIGKILL);
}

bool Child::wait_for(const std::string& text, std::chrono::milliseconds within) const {
  const auto deadline = Clock::now() + within;
  while (out().find(text) == std::string::npos) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

std::string Child::out() const { return slurp(out_); }
std::string Child::err() const { return slurp(err_); }

void Child::signal(int sig) const { ::kill(pid_, sig); }

// waitpid with WNOHANG gives 0 while the child has not ended; one halted by SIGSTOP still counts
// as alive.
bool Child::alive() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

int Child::wait_exit(std::chrono::milliseconds within) {
  const auto deadline = Clock::now() + within;
  while (pid_ > 0) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      // A child killed by SIGKILL (9) gives 137, as in a shell.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (Clock::now() > deadline) break;
    std::this_thread::sleep_for(10ms);
  }
  return -1;
}

int Child::stop(int sig) {
  ::kill(pid_, sig);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  return status;
}

long Child::status_kib(const std::string& field) const {
  std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
  for (std::string line; std::getline(in, line);) {
    // The colon keeps a longer field name from matching; for "VmHWM:   51200 kB" stol skips the
    // blanks, stops at the unit and gives 51200.
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

std::chrono::milliseconds Child::cpu() const {
  std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The program name sits in parentheses and may itself hold blanks or parentheses, so fields are
  // counted from the last closing one.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string skip;
  for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
  long utime = 0, stime = 0;
  fields >> utime >> stime;
  // Multiplied before dividing to keep fractions of a second: 25 ticks at 100 per second are 250
  // ms.
  return std::chrono::milliseconds((utime + stime) * 1000 / ::sysconf(_SC_CLK_TCK));
}

Broker::Broker(const fs::path& socket, const fs::path& log, std::optional<rlim_t> max_fds)
    : Child({VORN_BROKER_BIN, "--socket", socket.string()}, log) {
  if (max_fds) {
    rlimit limit{*max_fds, *max_fds};
    EXPECT_EQ(::prlimit(pid_, RLIMIT_NOFILE, &limit, nullptr), 0);
  }
  // Bound before it listens: wait until a connection is taken.
  for (int i = 0; i < 1000 && !vorn_wire::connect_unix(socket.string()).ok(); ++i) {
    // 1000 tries 10 ms apart are about 10 s; the constructor returns either way, so fixtures check
    // the log or the socket afterwards.
    std::this_thread::sleep_for(10ms);
  }
}

Broker::~Broker() {
  // Runs before ~Child, which would use SIGKILL; stop leaves pid_ at -1, so the base destructor
  // then does nothing.
  if (pid_ > 0) stop();
}

int Broker::stop() { return Child::stop(SIGTERM); }

Peer::Peer(const fs::path& socket, const std::string& id, const vorn_wire::Route& route)
    : conn_(std::move(
          *vorn_wire::Connection::adopt(std::move(*vorn_wire::connect_unix(socket.string()))))) {
  send(vorn_wire::Hello{vorn_wire::kProtocolVersion, id, "app", route, std::nullopt});
  send(vorn_wire::Join{route});
  EXPECT_TRUE(std::holds_alternative<vorn_wire::Welcome>(receive()));
}

void Peer::send_bytes(vorn_wire::Bytes bytes) {
  conn_.queue(std::move(bytes));
  while (true) {
    auto done = conn_.flush();
    if (!done.ok() || *done) return;
    pollfd p{conn_.fd(), POLLOUT, 0};
    ::poll(&p, 1, 100);
  }
}

void Peer::push(vorn_wire::Bytes bytes) {
  conn_.queue(std::move(bytes));
  (void)conn_.flush();
}

bool Peer::push_more() {
  auto done = conn_.flush();
  return done.ok() && !*done;
}

std::optional<vorn_wire::Message> Peer::next_message(Clock::time_point deadline) {
  using vorn_wire::Connection;
  while (Clock::now() < deadline) {
    auto frame = conn_.next_frame();
    if (!frame.ok()) return std::nullopt;
    if (*frame) {
      auto m = vorn_wire::decode(**frame);
      if (m.ok()) return std::move(*m);
      continue;
    }
    pollfd p{conn_.fd(), POLLIN, 0};
    ::poll(&p, 1, 20);
    auto state = conn_.read_available();
    // A hang-up with input still buffered is not the end yet: the loop goes round to hand out
    // those frames first.
    if (!state.ok() || (*state == Connection::ReadState::kClosed && !conn_.buffered_input())) {
      closed_ = true;
      auto last = conn_.next_frame();
      if (!last.ok() || !*last) return std::nullopt;
      auto m = vorn_wire::decode(**last);
      if (m.ok()) return std::move(*m);
      return std::nullopt;
    }
  }
  return std::nullopt;
}

bool Peer::closed_by_broker() {
  const auto deadline = Clock::now() + 5s;
  while (Clock::now() < deadline) {
    pollfd p{conn_.fd(), POLLIN, 0};
    ::poll(&p, 1, 50);
    auto state = conn_.read_available();
    if (!state.ok() || *state == vorn_wire::Connection::ReadState::kClosed) return true;
    // Frames are taken out and dropped so input does not pile up; a broken one ends only this
    // inner loop, and the wait for the hang-up goes on.
    while (true) {
      auto f = conn_.next_frame();
      if (!f.ok() || !*f) break;
    }
  }
  return false;
}

}  // namespace vorn_e2e
