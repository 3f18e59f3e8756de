// What the process-level tests share: starting and stopping the real programs, and a
// raw wire participant that drives a real broker.
//
// A Child is a started program whose standard output and error go to files (one file
// or two); it is killed (SIGKILL) and reaped when the Child goes. A Broker is a
// vorn-broker Child that takes connections once constructed and is stopped with
// SIGTERM, so it removes its socket. A Peer is a participant speaking the wire
// directly: sends block until written, receives wait a bounded time.
//
// Waits are generous, for a loaded machine; what a test must see within them it
// asserts itself. Children see the test's environment without its VORN_ variables,
// plus the entries they are given. Single-threaded: one test owns each object.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "host/wire/codec.h"
#include "host/wire/connection.h"

namespace vorn_e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The room and the word-processor route the broker tests meet on.
inline const std::string kRoom = "8b1c2e9a-0000-4000-8000-000000000001";
inline const vorn_wire::Route kRoute{"so.vorn.word-processor", kRoom, std::nullopt};

// A new, empty directory only its owner may enter, under the system's temporary one,
// named `name` and this process's id.
fs::path private_temp_dir(const std::string& name);

class Child {
 public:
  // Starts args[0] with `env` entries added, its standard output to `out` and its
  // standard error to `err` (to `out` too when empty). `keep_fd` is inherited.
  Child(std::vector<std::string> args, const fs::path& out, const fs::path& err = {},
        std::vector<std::string> env = {}, int keep_fd = -1);
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  virtual ~Child();

  // Whether standard output holds `text`, waiting up to `within` for it.
  bool wait_for(const std::string& text, std::chrono::milliseconds within = 10s) const;
  std::string out() const;
  std::string err() const;

  void signal(int sig) const;
  bool alive() const;
  // The exit code (128 + signal when killed) within `within`; -1 while it still runs.
  int wait_exit(std::chrono::milliseconds within = 5s);
  // Sends `sig` and reaps: the raw wait status.
  int stop(int sig);

  // A field of /proc/PID/status in KiB (VmHWM: peak resident memory); -1 when absent.
  long status_kib(const std::string& field) const;
  // User and system CPU time used so far.
  std::chrono::milliseconds cpu() const;

 protected:
  pid_t pid_ = -1;

 private:
  fs::path out_, err_;
};

class Broker : public Child {
 public:
  // Starts vorn-broker on `socket`, its output to `log`, with at most `max_fds`
  // descriptors, and waits until it takes a connection.
  Broker(const fs::path& socket, const fs::path& log, std::optional<rlim_t> max_fds = std::nullopt);
  ~Broker() override;
  // SIGTERM, then the raw wait status.
  int stop();
};

class Peer {
 public:
  // Connects to `socket`, says Hello as `id` on `route`, joins it and expects the Welcome.
  Peer(const fs::path& socket, const std::string& id, const vorn_wire::Route& route = kRoute);

  void send(const vorn_wire::Message& m) { send_bytes(vorn_wire::encode(m)); }
  // Waits until `bytes` are written or the connection fails.
  void send_bytes(vorn_wire::Bytes bytes);
  // Queues without waiting: for peers that push more than the broker will take.
  void push(vorn_wire::Bytes bytes);
  // Writes more of what is queued; false once all is out or the connection failed.
  bool push_more();

  // The next message of kind T within `within`, skipping others and what does not decode.
  template <typename T = vorn_wire::Message>
  std::optional<T> next(std::chrono::milliseconds within = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (auto m = next_message(deadline)) {
      if constexpr (std::is_same_v<T, vorn_wire::Message>) {
        return m;
      } else if (auto* v = std::get_if<T>(&*m)) {
        return std::move(*v);
      }
    }
    return std::nullopt;
  }
  // The next message, or UnknownMessage after 5 s or once the broker hung up.
  vorn_wire::Message receive() { return next().value_or(vorn_wire::UnknownMessage{}); }
  // Whether the broker has hung up on this peer (seen by next()).
  bool closed() const { return closed_; }
  // True when the broker closes this connection within 5 s; what arrives meanwhile is
  // dropped.
  bool closed_by_broker();
  int fd() const { return conn_.fd(); }

 private:
  // The next message that decodes, or nullopt at `deadline`, on a broken frame, or
  // once the broker hung up and nothing whole is left.
  std::optional<vorn_wire::Message> next_message(std::chrono::steady_clock::time_point deadline);

  vorn_wire::Connection conn_;
  bool closed_ = false;
};

}  // namespace vorn_e2e
