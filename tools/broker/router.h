// The broker's routing core: what each participant's message means for the room and
// who receives what. It does no I/O: the server feeds it decoded messages per
// connection and carries out the Outbox it fills (frames to queue, connections to
// drop). Single-threaded.
//
// Rooms are keyed by room id. A participant says hello first, then joins one route;
// a join is refused (Refusal of kind "join") while another participant of the same id,
// or an agent whose name lower-cases the same, holds that route: two writers would
// share one actor id, or two agents would both act on one instruction.
// document traffic, presence, catalogue and invocations need a joined room. The room's
// published catalogue lists every provider's actions in publication order; a provider
// that republishes or leaves has its earlier actions removed.
//
// Everything a participant can make the router hold is bounded by tools/broker/limits.h;
// a message that would pass a bound, or that would reach its receivers as a frame over
// the frame limit, is refused to its sender (Refusal, or the kind's own refusal) and
// goes nowhere else.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/wire/messages.h"
#include "tools/broker/document_relay.h"
#include "tools/broker/limits.h"
#include "tools/broker/task_center.h"

namespace vorn_broker {

using ConnId = uint64_t;

struct Outbox {
  struct Send {
    ConnId to;
    std::shared_ptr<const vorn_wire::Bytes> frame;
    // Non-empty: the frame replaces one of this key still waiting whole for `to`
    // (vorn_wire::Connection::queue).
    std::string replaces;
  };
  std::vector<Send> sends;
  // Connections to close, with the reason for the log.
  std::vector<std::pair<ConnId, std::string>> drops;

  void send(ConnId to, const vorn_wire::Message& message);
  // One encoding shared by every receiver. False (and nothing queued) when the frame
  // would be over the frame limit.
  bool send_all(const std::vector<ConnId>& to, const vorn_wire::Message& message);
  // The same for a frame already encoded.
  bool send_frame(const std::vector<ConnId>& to, vorn_wire::Bytes frame,
                  const std::string& replaces = {});
};

class Router {
 public:
  void connected(ConnId conn);
  // The connection is gone (closed or dropped): leave its room, withdraw its actions,
  // fail the invocations it was running.
  void disconnected(ConnId conn, const std::string& reason, Outbox& out);
  void handle(ConnId from, vorn_wire::Message message, Outbox& out);
  // A document update or snapshot read in place: handled as handle() would the decoded
  // message, without copying its bytes.
  void handle_document(ConnId from, const DocumentFrame& doc, Outbox& out);

  size_t participant_count() const { return participants_.size(); }
  bool greeted(ConnId conn) const;
  // Bytes the remembered invocations hold, as counted against their limit.
  size_t remembered_bytes() const { return remembered_bytes_; }
  // Everyone in the room `conn` has joined (itself included); empty when not joined.
  std::vector<ConnId> room_members(ConnId conn) const;

 private:
  friend class RouterTaskRoom;  // the Task Center's view of the rooms (router_tasks.cc)

  struct Participant {
    bool greeted = false;
    std::string id;
    std::string kind;
    uint64_t number = 0;  // provider key, in decimal
    std::optional<vorn_wire::Route> joined;
  };
  struct Published {
    ConnId provider;
    vorn_wire::PublishedAction action;
  };
  struct Room {
    std::vector<ConnId> members;  // join order
    std::vector<Published> catalogue;
    size_t catalogue_bytes = 0;
    uint64_t generation = 1;  // changes whenever the catalogue does
  };
  struct Invocation {
    ConnId requester;
    ConnId provider;
    std::string room_id;
    std::optional<vorn_wire::InvocationState> state;
    size_t bytes = 0;  // as counted against the remembered-bytes limit
  };

  void hello(ConnId from, Participant& p, vorn_wire::Hello m, Outbox& out);
  // One writer per actor: who already holds `route` under the joining participant's
  // id, or (for an agent) under an agent name that lower-cases the same; null if none.
  const Participant* writer_in_the_way(ConnId from, const Participant& p,
                                       const vorn_wire::Route& route) const;
  void refuse_join(ConnId from, const Participant& p, const Participant& holder,
                   const vorn_wire::Route& route, Outbox& out);
  void join(ConnId from, Participant& p, vorn_wire::Route route);
  void leave_room(ConnId conn, Participant& p, Outbox& out);
  void route_document(ConnId from, const Participant& p, const std::optional<vorn_wire::Route>&,
                      std::span<const uint8_t> bytes, bool snapshot, Outbox& out);
  void publish(ConnId from, const Participant& p, vorn_wire::PublishActions m, Outbox& out);
  void answer_catalogue(ConnId from, const Participant& p, const vorn_wire::CatalogueRequest& m,
                        Outbox& out);
  void invoke(ConnId from, const Participant& p, vorn_wire::InvocationRequest m, Outbox& out);
  void provider_answer(ConnId from, vorn_wire::InvocationAnswer m, Outbox& out);
  void status_query(ConnId from, const vorn_wire::InvocationStatusQuery& m, Outbox& out);
  void cancel_invocation(ConnId from, const vorn_wire::InvocationCancel& m, Outbox& out);
  void remember(const std::string& invocation_id, Invocation invocation);
  void set_state(Invocation& inv, vorn_wire::InvocationState state);
  void forget_oldest_beyond_limits();
  // Relays to `to`, or refuses to `from` when the frame would be over the limit.
  // `too_large`: already known to be over the limit.
  void relay(ConnId from, const std::vector<ConnId>& to, const vorn_wire::Message& message,
             Outbox& out);
  void refuse_too_large(ConnId from, const char* kind, Outbox& out);
  void withdraw(Room& room, ConnId provider);
  // The task-run kinds go to the Task Center; false for any other message.
  bool handle_task(ConnId from, const Participant& p, vorn_wire::Message& message, Outbox& out);
  void tasks_joined(ConnId conn, const Participant& p, Outbox& out);
  void tasks_left(ConnId conn, Outbox& out);

  std::vector<ConnId> others_in_room(ConnId from, const std::string& room_id) const;
  Room* room_of(const Participant& p);

  std::unordered_map<ConnId, Participant> participants_;
  std::map<std::string, Room> rooms_;
  std::unordered_map<std::string, Invocation> invocations_;
  std::deque<std::string> invocation_order_;
  size_t remembered_bytes_ = 0;
  uint64_t next_number_ = 1;
  TaskCenter tasks_;
};

}  // namespace vorn_broker
