// The router's side of the Task Center: handing it the task-run kinds and giving
// it a view of the rooms, their members and their published catalogues.
#include "tools/broker/router.h"

namespace vorn_broker {

using namespace vorn_wire;

// Built on the stack for one call into the Task Center and holding only references, so nothing may
// keep it once that call returns. It is a friend of Router because it reads the participants,
// rooms and invocations directly.
class RouterTaskRoom final : public TaskRoom {
 public:
  RouterTaskRoom(Router& router, Outbox& out) : router_(router), out_(out) {}

  void send(ConnId to, const Message& message) override { out_.send(to, message); }
  bool connected(ConnId conn) const override { return router_.participants_.contains(conn); }

  // Scans the members in join order and returns the first agent with this id. A participant of
  // another kind under the same id is passed over, and an unknown room gives nullopt.
  std::optional<ConnId> member(const std::string& room_id,
                               const std::string& participant_id) const override {
    auto room = router_.rooms_.find(room_id);
    if (room == router_.rooms_.end()) return std::nullopt;
    for (ConnId conn : room->second.members) {
      // at() throws on a missing key, so a connection has to leave its room before its participant
      // entry is erased.
      const auto& p = router_.participants_.at(conn);
      if (p.id == participant_id && p.kind == "agent") return conn;
    }
    return std::nullopt;
  }

  // Returns nullopt once the request is queued, otherwise the reason for refusing it. The request
  // is taken by value because its provider key and requester are overwritten here.
  std::optional<std::string> invoke_published(ConnId requester, const std::string& room_id,
                                              InvocationRequest request) override {
    // Checked before anything is sent: invocations are keyed by id, so a second one could not be
    // told apart from the first.
    if (router_.invocations_.contains(request.invocation_id)) {
      return "the invocation id is already in use";
    }
    auto room = router_.rooms_.find(room_id);
    if (room == router_.rooms_.end()) return "the room has no published actions";
    for (const auto& entry : room->second.catalogue) {
      if (entry.action.resource_id != request.resource_id ||
          entry.action.action_key != request.action_key) {
        continue;
      }
      // The match is on resource and action alone. When two providers publish the same pair, the
      // earlier entry in the catalogue wins and its key is used.
      request.provider_key = entry.action.provider_key;
      request.requester = router_.participants_.at(requester).id;
      if (!out_.send_all({entry.provider}, request)) {
        return "the request would reach the provider larger than the frame limit of " +
               std::to_string(limits::kMaxFrameBytes) + " bytes";
      }
      // Recorded only after the frame was queued, so a request refused for its size leaves no
      // invocation behind and its id stays free. The empty state means the provider has not
      // answered yet.
      router_.remember(request.invocation_id,
                       Router::Invocation{requester, entry.provider, room_id, std::nullopt});
      return std::nullopt;
    }
    return "no provider in this room publishes that action";
  }

 private:
  Router& router_;
  Outbox& out_;
};

// Needs a joined participant, since p.joined is dereferenced before the kind is known. The message
// is moved from only in a branch that matches, so after false the caller can still use it.
bool Router::handle_task(ConnId from, const Participant& p, Message& message, Outbox& out) {
  RouterTaskRoom room(*this, out);
  const TaskSender sender{from, p.id, p.joined->room_id};
  if (auto* m = std::get_if<TaskSubmission>(&message)) {
    tasks_.submit(sender, std::move(*m), room);
  } else if (auto* m = std::get_if<TaskStatus>(&message)) {
    tasks_.status(sender, std::move(*m), room);
  } else if (auto* m = std::get_if<TaskActionRequest>(&message)) {
    tasks_.action_request(sender, *m, room);
  } else if (auto* m = std::get_if<CancellationStatusQuery>(&message)) {
    tasks_.cancellation_query(sender, *m, room);
  } else if (auto* m = std::get_if<TaskCancel>(&message)) {
    tasks_.cancel(sender, *m, room);
  } else {
    return false;
  }
  return true;
}

// Call it only once p.joined is set, because the room id is taken from there.
void Router::tasks_joined(ConnId conn, const Participant& p, Outbox& out) {
  RouterTaskRoom room(*this, out);
  tasks_.joined(TaskSender{conn, p.id, p.joined->room_id}, room);
}

void Router::tasks_left(ConnId conn, Outbox& out) {
  RouterTaskRoom room(*this, out);
  tasks_.left(conn, room);
}

}  // namespace vorn_broker
