/*
 * Carries one participant's messages to and from the broker. Senders encode a message, append it
 * to the connection's output and write what the socket takes; poll() pushes that output along
 * first, then reads and turns whole frames into events. The first fatal failure is stored in
 * lost_, and from then on flush() and the calls that go through it return it. Waiting for the
 * socket happens only in flush_for(), which finish_sending() and the destructor use.
 */
#include "host/ui/collaboration.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "host/common/log.h"
#include "host/wire/codec.h"

namespace vorn_ui::collaboration {

using vorn_wire::Connection;

namespace {

constexpr size_t kReadBudget = 4 * 1024 * 1024;  // per poll, so one poll stays short
constexpr const char* kTarget = "vorn_ui::collaboration";

bool is_document_message(const vorn_wire::Message& m) {
  return std::holds_alternative<vorn_wire::DocumentSnapshot>(m) ||
         std::holds_alternative<vorn_wire::DocumentUpdate>(m);
}

// A variant holds one alternative, so target is moved from at most once. Messages of other kinds
// are left alone.
void set_target(vorn_wire::Message& m, std::optional<Route> target) {
  if (auto* s = std::get_if<vorn_wire::DocumentSnapshot>(&m)) s->target = std::move(target);
  if (auto* u = std::get_if<vorn_wire::DocumentUpdate>(&m)) u->target = std::move(target);
}

}  // namespace

vorn::Result<CollaborationManager> CollaborationManager::for_route_from(
    vorn::UniqueFd transport, Route route, std::string participant_id, std::string participant_kind,
    std::optional<std::string> signing_identity) {
  if (participant_id.empty()) return vorn::Error("a participant needs an id");
  VORN_ASSIGN_OR_RETURN(auto conn,
                        Connection::adopt(std::move(transport), vorn_wire::kMaxFrameBytes,
                                          vorn_wire::FrameReader::Oversized::kSkip)
                            .context("the transport is not a connected stream socket"));
  // Route and id are copied here because the Hello below takes the originals. Queuing it before
  // the manager is handed out makes it the first frame the broker gets.
  CollaborationManager manager(std::move(conn), route, participant_id);
  VORN_TRY(manager.queue(vorn_wire::Hello{vorn_wire::kProtocolVersion, std::move(participant_id),
                                          std::move(participant_kind), std::move(route),
                                          std::move(signing_identity)}));
  return manager;
}

// A destructor cannot report failure, so the result is dropped; a caller that must know uses
// finish_sending() first. After a recorded loss nothing more can go out, so there is no wait.
CollaborationManager::~CollaborationManager() {
  if (conn_ && !lost_ && conn_->pending_output() > 0) (void)flush_for(std::chrono::seconds(1));
}

// Keeps the first cause; a later failure returns that one instead of its own.
vorn::Error CollaborationManager::lost(vorn::Error cause, const char* what) {
  if (!lost_) lost_ = vorn::Error(what, std::move(cause));
  return *lost_;
}

vorn::Status CollaborationManager::flush() {
  if (lost_) return *lost_;
  auto done = conn_->flush();
  if (!done.ok()) return lost(done.take_error());
  // Passing this limit is not recorded as a loss, so calls work again once the broker has drained
  // the queue. The message that crossed it is already queued, and sending it again would queue it
  // twice.
  if (conn_->pending_output() > kMaxQueuedBytes) {
    return vorn::Error("the broker is not reading: " + std::to_string(conn_->pending_output()) +
                       " bytes are waiting to be sent");
  }
  return {};
}

vorn::Status CollaborationManager::queue(const vorn_wire::Message& message) {
  if (lost_) return *lost_;
  conn_->queue(vorn_wire::encode(message));
  return flush();
}

vorn::Status CollaborationManager::join_route(const Route& route) {
  route_ = route;
  return queue(vorn_wire::Join{route});
}

// Clears a target the caller left on a document message, since a document message without one is
// for the whole room.
vorn::Status CollaborationManager::send(vorn_wire::Message message) {
  set_target(message, std::nullopt);
  return queue(message);
}

vorn::Status CollaborationManager::send_to_route(const Route& route, vorn_wire::Message message) {
  if (!is_document_message(message)) {
    return vorn::Error(std::string("only document snapshots and updates go to a route, not ") +
                       vorn_wire::kind_name(message));
  }
  set_target(message, route);
  return queue(message);
}

vorn::Result<std::vector<CollabEvent>> CollaborationManager::poll() {
  if (lost_) return *lost_;
  VORN_TRY(flush());
  auto state = conn_->read_available(kReadBudget);
  if (!state.ok()) return lost(state.take_error());
  std::vector<CollabEvent> events;
  while (true) {
    auto frame = conn_->next_frame();
    if (!frame.ok()) {
      // A broken frame table: the stream cannot be followed past it.
      return lost(frame.take_error(), "the broker sent a frame this participant cannot read");
    }
    // Nothing whole is left; a partial frame waits in the connection for the next poll.
    if (!*frame) break;
    // One bad message costs that message, not the connection or the document.
    if ((*frame)->oversized_bytes > 0) {
      vorn::log::warn(kTarget, "skipped a message over the frame limit",
                      {{"bytes", std::to_string((*frame)->oversized_bytes)},
                       {"limit", std::to_string(vorn_wire::kMaxFrameBytes)}});
      continue;
    }
    auto message = vorn_wire::decode(**frame);
    if (!message.ok()) {
      vorn::log::warn(
          kTarget, "skipped a message that does not decode",
          {{"bytes", std::to_string((*frame)->byte_size())}, {"error", message.error().chain()}});
      continue;
    }
    if (const auto* refusal = std::get_if<vorn_wire::Refusal>(&*message)) {
      vorn::log::warn(kTarget, "the broker refused a message",
                      {{"kind", refusal->kind}, {"reason", refusal->reason}});
      continue;
    }
    if (std::holds_alternative<vorn_wire::Welcome>(*message) ||
        std::holds_alternative<vorn_wire::UnknownMessage>(*message)) {
      continue;
    }
    events.emplace_back(std::move(*message));
  }
  if (*state == Connection::ReadState::kClosed) {
    vorn::Error cause(conn_->buffered_input() ? "the stream ended in the middle of a message"
                                              : "end of stream");
    // What arrived before the end is still handed out; the next call reports the loss.
    if (events.empty()) return lost(std::move(cause));
    // The returned error is not needed here: the call stores it in lost_, where the next poll()
    // finds it.
    lost(std::move(cause));
  }
  return events;
}

// The order matters: after SHUT_WR nothing more can be written, so output still queued would be
// cut off. ENOTCONN means the connection is already gone, with no half left to close.
vorn::Status CollaborationManager::finish_sending(std::chrono::milliseconds budget) {
  VORN_TRY(flush_for(budget));
  if (conn_ && conn_->fd() >= 0 && ::shutdown(conn_->fd(), SHUT_WR) != 0 && errno != ENOTCONN) {
    return lost(vorn::Error("close the sending half", vorn::Error(std::strerror(errno))));
  }
  return {};
}

// The deadline is fixed once, so slow progress does not extend the budget. flush() comes before
// the time check, so even a zero budget tries one write.
vorn::Status CollaborationManager::flush_for(std::chrono::milliseconds budget) {
  const auto deadline = std::chrono::steady_clock::now() + budget;
  while (true) {
    VORN_TRY(flush());
    if (conn_->pending_output() == 0 || conn_->fd() < 0) return {};
    // The cast drops fractions: 0.7 ms left counts as 0 and ends the wait. The result of ::poll()
    // below is not needed, because the next flush() and this check decide.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      return vorn::Error("the broker did not take the queued messages in time");
    pollfd p{conn_->fd(), POLLOUT, 0};
    ::poll(&p, 1, static_cast<int>(left.count()));
  }
}

}  // namespace vorn_ui::collaboration
