// For tests: the far end of a socket pair standing in for the broker, so that a
// participant's client can be driven without a broker process.
#pragma once

#include <sys/socket.h>

#include <utility>
#include <vector>

#include "host/wire/codec.h"
#include "host/wire/connection.h"

namespace vorn_wire::testing {

// A connected pair: the broker's end as a Connection, the participant's end as a
// plain descriptor for the client under test.
inline std::pair<Connection, vorn::UniqueFd> broker_pair() {
  int fds[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) std::abort();
  return {std::move(*Connection::adopt(vorn::UniqueFd(fds[1]))), vorn::UniqueFd(fds[0])};
}

// Every whole message the broker's end has received so far, decoded.
inline std::vector<Message> received(Connection& broker) {
  std::vector<Message> out;
  (void)broker.read_available();
  while (true) {
    auto frame = broker.next_frame();
    if (!frame.ok() || !*frame) break;
    auto message = decode(**frame);
    if (message.ok()) out.push_back(std::move(*message));
  }
  return out;
}

// Sends raw frame bytes to the participant now; false when they did not all go out.
inline bool deliver_bytes(Connection& broker, Bytes bytes) {
  broker.queue(std::move(bytes));
  auto flushed = broker.flush();
  return flushed.ok() && *flushed;
}

inline bool deliver(Connection& broker, const Message& message) {
  return deliver_bytes(broker, encode(message));
}

}  // namespace vorn_wire::testing
