// The collaboration client: one participant's connection to the room broker.
//
// CollaborationManager owns the connected stream socket it is given. It never blocks
// the caller's loop: poll() returns what has fully arrived (partial frames stay
// buffered) and send()/send_to_route() queue the message and write what the socket
// takes now; the rest goes out on later calls. Errors are values; once the broker has
// gone every call fails with "the broker closed the connection" and the cause. A
// message that cannot be read (over the frame limit, not decodable) is skipped with a
// WARN; only a frame table that cannot be followed ends the connection. A refused join
// (the broker's Refusal of kind "join") ends it too: poll() and every later call fail
// with the broker's reason.
//
// Messages are the room protocol's plain values (host/wire/messages.h). Single-threaded.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "host/common/error.h"
#include "host/common/fd.h"
#include "host/wire/connection.h"
#include "host/wire/messages.h"

namespace vorn_ui::collaboration {

using Route = vorn_wire::Route;
using MutationKind = vorn_wire::MutationKind;
using DocumentMutation = vorn_wire::DocumentMutation;

// One message the room delivered to this participant.
class CollabEvent {
 public:
  explicit CollabEvent(vorn_wire::Message message) : message_(std::move(message)) {}

  const vorn_wire::Message& message() const { return message_; }
  vorn_wire::Message& message() { return message_; }
  template <typename T>
  const T* get() const {
    return std::get_if<T>(&message_);
  }

  // The document change this event carries (valid while the event lives), or null.
  const DocumentMutation* document_mutation() const { return get<DocumentMutation>(); }

 private:
  vorn_wire::Message message_;
};

class CollaborationManager {
 public:
  // Output the broker has not taken yet beyond this is an error, not a bigger buffer.
  static constexpr size_t kMaxQueuedBytes = 64 * 1024 * 1024;

  // Starts the protocol on `transport` (a connected stream socket) by saying hello as
  // `participant_id` of `participant_kind` on `route`. Connected, not yet joined.
  static vorn::Result<CollaborationManager> for_route_from(
      vorn::UniqueFd transport, Route route, std::string participant_id,
      std::string participant_kind, std::optional<std::string> signing_identity);

  CollaborationManager(CollaborationManager&&) = default;
  CollaborationManager& operator=(CollaborationManager&&) = default;
  // Gives queued output up to one second to reach the broker.
  ~CollaborationManager();

  vorn::Status join_route(const Route& route);

  // Every complete message received since the last poll, in arrival order; never
  // blocks. Session-level messages (the broker's welcome) and kinds this build does
  // not know are not handed out.
  vorn::Result<std::vector<CollabEvent>> poll();

  // To the room: document snapshots and updates go to every participant of the room;
  // other messages go to the broker, which routes them by kind.
  vorn::Status send(vorn_wire::Message message);
  // A document snapshot or update for the participants of one route.
  vorn::Status send_to_route(const Route& route, vorn_wire::Message message);

  // Blocks up to `budget` until the queued output is written.
  vorn::Status flush_for(std::chrono::milliseconds budget);
  // A participant that is leaving: blocks up to `budget` until every queued frame has
  // been handed to the socket whole, then closes the sending half, so the broker reads
  // all of it and then the end of the stream. An error when the output did not go out.
  // Nothing can be sent afterwards; what the room sends can still be polled.
  vorn::Status finish_sending(std::chrono::milliseconds budget);

  const Route& route() const { return route_; }
  const std::string& participant_id() const { return participant_id_; }
  // The socket, for callers that wait for readability between polls.
  int fd() const { return conn_ ? conn_->fd() : -1; }
  size_t queued_bytes() const { return conn_ ? conn_->pending_output() : 0; }
  // Bytes of a message that has begun to arrive and is not yet whole.
  size_t buffered_input() const { return conn_ ? conn_->buffered_input() : 0; }

 private:
  CollaborationManager(vorn_wire::Connection conn, Route route, std::string participant_id)
      : conn_(std::move(conn)),
        route_(std::move(route)),
        participant_id_(std::move(participant_id)) {}

  vorn::Status queue(const vorn_wire::Message& message);
  vorn::Status flush();
  // Records the loss of the connection and returns the error every later call gives.
  vorn::Error lost(vorn::Error cause, const char* what = "the broker closed the connection");

  std::optional<vorn_wire::Connection> conn_;
  Route route_;
  std::string participant_id_;
  std::optional<vorn::Error> lost_;
};

}  // namespace vorn_ui::collaboration
