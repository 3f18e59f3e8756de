// The broker's socket side: listens on a Unix socket, reads each connection's frames,
// hands the decoded messages to the Router and writes what it answers. One thread,
// one epoll loop. A connection is dropped when it closes, sends a frame that is
// malformed or over the size limit, or breaks one of the bounds of
// tools/broker/limits.h; everyone else keeps being served.
//
// Flow control: each wake-up reads a bounded amount from each connection, so one busy
// sender cannot starve the rest. Every participant has its own output queue, and a
// sender is never held back for a slow receiver: a receiver whose backlog passes the
// hard bound, or stays over the soft bound for `stuck_after`, is dropped. A participant
// whose own backlog is over the soft bound has its requests left unread until it
// catches up, so what it asks for cannot pile up in the broker. A snapshot waiting
// whole for a receiver gives way to its sender's newer snapshot of the route, and the
// same snapshot is not queued twice: a host answering every request of a slow reader
// costs that reader one snapshot being written and one waiting, not one per request.
//
// Input: unfinished frames of all connections together share one budget; past it
// (and its small reserve) connections in the middle of a frame wait, unread, until
// others complete theirs. A connection that stops in the middle of a frame for
// `frame_stall`, or says no hello within `hello_timeout`, is dropped.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "host/common/clock.h"
#include "host/common/error.h"
#include "tools/broker/limits.h"

namespace vorn_broker {

struct ServerOptions {
  std::string socket_path;
  size_t max_frame_bytes = limits::kMaxFrameBytes;
  size_t max_connections = limits::kMaxConnections;
  size_t read_budget = limits::kReadBudget;  // per connection per wake-up
  size_t max_buffered_input = limits::kMaxBufferedInput;
  size_t soft_pending_output = limits::kSoftPendingOutput;
  size_t max_pending_output = limits::kMaxPendingOutput;
  std::chrono::milliseconds hello_timeout = limits::kHelloTimeout;
  std::chrono::milliseconds frame_stall = limits::kFrameStall;
  std::chrono::milliseconds stuck_after = limits::kStuckAfter;
  std::chrono::milliseconds accept_pause = limits::kAcceptPause;
  // Deadlines are measured on this clock; the system clock when null.
  vorn::Clock* clock = nullptr;
};

class Server {
 public:
  // Creates the socket 0600 (and its directory 0700 when missing). A stale socket
  // file is replaced; a socket where another broker answers is an error. An existing
  // directory that others may write to is used, with a WARN.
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
