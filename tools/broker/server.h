// The broker's socket side: listens on a Unix socket, reads each connection's frames,
// hands the decoded messages to the Router and writes what it answers. One thread,
// one epoll loop. A connection is dropped when it closes or sends a frame that is
// malformed or over the size limit; everyone else keeps being served.
//
// Flow control: each wake-up reads a bounded amount from each connection, so one busy
// sender cannot starve the rest. When a participant's unsent output passes the soft
// limit, the broker stops reading from the others in its room until it catches up; a
// participant that stays over the soft limit for `stuck_after`, or passes the hard
// limit, is dropped, and the room moves on.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "host/common/error.h"
#include "host/wire/frame.h"

namespace vorn_broker {

struct ServerOptions {
  std::string socket_path;
  size_t max_frame_bytes = vorn_wire::kMaxFrameBytes;
  size_t soft_pending_output = 4 * 1024 * 1024;
  size_t max_pending_output = 64 * 1024 * 1024;
  std::chrono::milliseconds stuck_after{10'000};
  size_t read_budget = 256 * 1024;  // per connection per wake-up
};

class Server {
 public:
  // Creates the socket 0600 (and its directory 0700 when missing). A stale socket
  // file is replaced; a socket where another broker answers is an error.
  static vorn::Result<Server> listen(ServerOptions options);

  Server(Server&&) noexcept;
  Server& operator=(Server&&) noexcept;
  ~Server();  // closes every connection and removes the socket file

  // Serves until `stop_fd` becomes readable (a signalfd or eventfd), or fails.
  vorn::Status run(int stop_fd);

 private:
  struct Impl;
  explicit Server(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorn_broker
