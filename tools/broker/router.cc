#include "tools/broker/router.h"

#include <algorithm>
#include <charconv>

#include "host/common/log.h"
#include "host/wire/codec.h"

namespace vorn_broker {
namespace {

using namespace vorn_wire;

constexpr const char* kTarget = "vorn_broker";

std::string record_text(const Route& route) { return vorn::log::debug_optional(route.record); }

// Cursor text: "{generation}:{offset}".
std::optional<std::pair<uint64_t, uint64_t>> parse_cursor(const std::string& text) {
  const auto colon = text.find(':');
  if (colon == std::string::npos) return std::nullopt;
  uint64_t generation = 0, offset = 0;
  const char* begin = text.data();
  const char* end = begin + text.size();
  auto a = std::from_chars(begin, begin + colon, generation);
  auto b = std::from_chars(begin + colon + 1, end, offset);
  if (a.ec != std::errc() || a.ptr != begin + colon || b.ec != std::errc() || b.ptr != end) {
    return std::nullopt;
  }
  return std::pair{generation, offset};
}

}  // namespace

void Outbox::send(ConnId to, const Message& message) {
  sends.push_back({to, std::make_shared<const Bytes>(encode(message))});
}

void Outbox::send_all(const std::vector<ConnId>& to, const Message& message) {
  if (to.empty()) return;
  auto frame = std::make_shared<const Bytes>(encode(message));
  for (ConnId conn : to) sends.push_back({conn, frame});
}

void Router::connected(ConnId conn) { participants_[conn]; }

void Router::disconnected(ConnId conn, const std::string& reason, Outbox& out) {
  auto it = participants_.find(conn);
  if (it == participants_.end()) return;
  Participant& p = it->second;
  if (p.joined) {
    vorn::log::info(kTarget, "participant left",
                    {{"participant", p.id}, {"room", p.joined->room_id}, {"reason", reason}});
  }
  leave_room(conn, p, out);
  participants_.erase(it);
  tasks_left(conn, out);
}

void Router::leave_room(ConnId conn, Participant& p, Outbox& out) {
  if (!p.joined) return;
  Room* room = room_of(p);
  if (room) {
    std::erase(room->members, conn);
    const size_t before = room->catalogue.size();
    std::erase_if(room->catalogue, [&](const Published& e) { return e.provider == conn; });
    if (room->catalogue.size() != before) ++room->generation;
    if (room->members.empty()) rooms_.erase(p.joined->room_id);
  }
  // Whoever waits on an invocation this participant was running learns it failed.
  for (auto& [id, inv] : invocations_) {
    if (inv.provider != conn || (inv.state && is_terminal(*inv.state))) continue;
    inv.state = InvocationFailed{"the provider left the room"};
    if (participants_.contains(inv.requester) && inv.requester != conn) {
      out.send(inv.requester, InvocationAnswer{id, *inv.state});
    }
  }
  p.joined.reset();
}

Router::Room* Router::room_of(const Participant& p) {
  if (!p.joined) return nullptr;
  auto it = rooms_.find(p.joined->room_id);
  return it == rooms_.end() ? nullptr : &it->second;
}

std::vector<ConnId> Router::others_in_room(ConnId from, const std::string& room_id) const {
  std::vector<ConnId> out;
  auto it = rooms_.find(room_id);
  if (it == rooms_.end()) return out;
  for (ConnId conn : it->second.members) {
    if (conn != from) out.push_back(conn);
  }
  return out;
}

std::vector<ConnId> Router::room_members(ConnId conn) const {
  auto p = participants_.find(conn);
  if (p == participants_.end() || !p->second.joined) return {};
  auto room = rooms_.find(p->second.joined->room_id);
  return room == rooms_.end() ? std::vector<ConnId>{} : room->second.members;
}

void Router::handle(ConnId from, Message message, Outbox& out) {
  auto it = participants_.find(from);
  if (it == participants_.end()) return;
  Participant& p = it->second;
  if (auto* hello_msg = std::get_if<Hello>(&message)) {
    hello(from, p, std::move(*hello_msg), out);
    return;
  }
  if (!p.greeted) {
    out.drops.push_back({from, "sent " + std::string(kind_name(message)) + " before hello"});
    return;
  }
  if (auto* m = std::get_if<Join>(&message)) {
    leave_room(from, p, out);
    join(from, p, std::move(m->route));
    tasks_joined(from, p, out);
    return;
  }
  if (!p.joined) {
    if (auto* m = std::get_if<CatalogueRequest>(&message)) {
      out.send(from, CatalogueAnswer{m->seq, CatalogueRefusal{"join a room first"}});
    }
    return;
  }
  if (handle_task(from, p, message, out)) return;
  std::visit(
      [&](auto& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, DocumentSnapshot> || std::is_same_v<T, DocumentUpdate>) {
          route_document(from, p, m.target, std::move(m.bytes), std::is_same_v<T, DocumentSnapshot>,
                         out);
        } else if constexpr (std::is_same_v<T, DocumentRequest>) {
          out.send_all(others_in_room(from, p.joined->room_id),
                       SnapshotRequest{p.joined->app_id, p.joined->record, p.id});
        } else if constexpr (std::is_same_v<T, Presence>) {
          m.participant_id = p.id;
          out.send_all(others_in_room(from, p.joined->room_id), m);
        } else if constexpr (std::is_same_v<T, PublishActions>) {
          publish(from, p, std::move(m));
        } else if constexpr (std::is_same_v<T, CatalogueRequest>) {
          answer_catalogue(from, p, m, out);
        } else if constexpr (std::is_same_v<T, InvocationRequest>) {
          invoke(from, p, std::move(m), out);
        } else if constexpr (std::is_same_v<T, InvocationAnswer>) {
          provider_answer(from, std::move(m), out);
        } else if constexpr (std::is_same_v<T, InvocationStatusQuery>) {
          status_query(from, m, out);
        } else if constexpr (std::is_same_v<T, InvocationCancel>) {
          cancel_invocation(from, m, out);
        } else {
          // Broker-to-participant kinds and unknown kinds are ignored.
          vorn::log::debug(kTarget, "ignored a message",
                           {{"participant", p.id}, {"kind", kind_name(message)}});
        }
      },
      message);
}

void Router::hello(ConnId from, Participant& p, Hello m, Outbox& out) {
  if (p.greeted) return;  // a second hello changes nothing
  if (m.protocol_version == 0) {
    out.drops.push_back({from, "protocol version 0"});
    return;
  }
  if (m.participant_id.empty()) {
    out.drops.push_back({from, "hello without a participant id"});
    return;
  }
  p.greeted = true;
  p.id = std::move(m.participant_id);
  p.kind = std::move(m.kind);
  p.number = next_number_++;
  out.send(from, Welcome{kProtocolVersion});
}

void Router::join(ConnId from, Participant& p, Route route) {
  vorn::log::info(kTarget, "participant joined",
                  {{"participant", p.id},
                   {"kind", p.kind},
                   {"app", route.app_id},
                   {"room", route.room_id},
                   {"record", record_text(route)}});
  rooms_[route.room_id].members.push_back(from);
  p.joined = std::move(route);
}

void Router::route_document(ConnId from, const Participant& p, const std::optional<Route>& target,
                            Bytes bytes, bool snapshot, Outbox& out) {
  const Route& route = target ? *target : *p.joined;
  std::vector<ConnId> to;
  for (ConnId conn : others_in_room(from, p.joined->room_id)) {
    // A snapshot sent to a route reaches only the participants joined on it.
    if (snapshot && target && participants_.at(conn).joined != *target) continue;
    to.push_back(conn);
  }
  const auto kind = snapshot ? MutationKind::kOwnRoute : MutationKind::kOtherRoute;
  out.send_all(to, DocumentMutation{kind, route, std::move(bytes), p.id});
}

void Router::publish(ConnId from, const Participant& p, PublishActions m) {
  Room* room = room_of(p);
  if (!room) return;
  std::erase_if(room->catalogue, [&](const Published& e) { return e.provider == from; });
  for (auto& action : m.actions) {
    action.provider_key = std::to_string(p.number);
    room->catalogue.push_back({from, std::move(action)});
  }
  ++room->generation;
  vorn::log::debug(kTarget, "published actions",
                   {{"participant", p.id}, {"actions", std::to_string(m.actions.size())}});
}

void Router::answer_catalogue(ConnId from, const Participant& p, const CatalogueRequest& m,
                              Outbox& out) {
  static const Room kEmpty;
  const Room* room = room_of(p);
  if (!room) room = &kEmpty;
  uint64_t offset = 0;
  bool restart = false;
  if (m.cursor) {
    auto cursor = parse_cursor(*m.cursor);
    if (!cursor) {
      out.send(from, CatalogueAnswer{m.seq, CatalogueRefusal{"the catalogue cursor is invalid"}});
      return;
    }
    // The catalogue changed since the earlier pages: start over.
    restart = cursor->first != room->generation || cursor->second > room->catalogue.size();
    offset = restart ? 0 : cursor->second;
  }
  CataloguePage page;
  page.restart = restart;
  const uint64_t end = std::min<uint64_t>(offset + kCataloguePageSize, room->catalogue.size());
  for (uint64_t i = offset; i < end; ++i) page.actions.push_back(room->catalogue[i].action);
  page.last_page = end >= room->catalogue.size();
  if (!page.last_page) {
    page.cursor = std::to_string(room->generation) + ":" + std::to_string(end);
  }
  out.send(from, CatalogueAnswer{m.seq, std::move(page)});
}

void Router::invoke(ConnId from, const Participant& p, InvocationRequest m, Outbox& out) {
  auto refuse = [&](std::string why) {
    out.send(from, InvocationAnswer{m.invocation_id, InvocationRefusal{std::move(why)}});
  };
  if (m.invocation_id.empty()) return refuse("the invocation has no id");
  if (invocations_.contains(m.invocation_id)) return refuse("the invocation id is already in use");
  const Room* room = room_of(p);
  const Published* entry = nullptr;
  for (const auto& e : room->catalogue) {
    if (e.action.provider_key == m.provider_key && e.action.resource_id == m.resource_id &&
        e.action.action_key == m.action_key) {
      entry = &e;
      break;
    }
  }
  if (!entry) return refuse("no provider in this room publishes that action");
  m.requester = p.id;
  remember(m.invocation_id, Invocation{from, entry->provider, p.joined->room_id, std::nullopt});
  out.send(entry->provider, m);
}

void Router::provider_answer(ConnId from, InvocationAnswer m, Outbox& out) {
  auto it = invocations_.find(m.invocation_id);
  // Only the provider the invocation went to may answer for it.
  if (it == invocations_.end() || it->second.provider != from) return;
  Invocation& inv = it->second;
  if (auto* state = std::get_if<InvocationState>(&m.answer)) {
    inv.state = *state;
  } else {
    inv.state = InvocationFailed{std::get<InvocationRefusal>(m.answer).error};
  }
  if (participants_.contains(inv.requester)) out.send(inv.requester, m);
}

void Router::status_query(ConnId from, const InvocationStatusQuery& m, Outbox& out) {
  InvocationStatus status{m.invocation_id, std::nullopt};
  auto it = invocations_.find(m.invocation_id);
  if (it != invocations_.end() && it->second.requester == from) {
    status.state = it->second.state.value_or(InvocationQueued{});
  }
  out.send(from, status);
}

void Router::cancel_invocation(ConnId from, const InvocationCancel& m, Outbox& out) {
  auto it = invocations_.find(m.invocation_id);
  const bool running = it != invocations_.end() && it->second.requester == from &&
                       !(it->second.state && is_terminal(*it->second.state)) &&
                       participants_.contains(it->second.provider);
  if (running) out.send(it->second.provider, m);
  out.send(from, InvocationCancelAnswer{m.invocation_id, running});
}

void Router::remember(const std::string& invocation_id, Invocation invocation) {
  if (invocation_order_.size() >= kRememberedInvocations) {
    invocations_.erase(invocation_order_.front());
    invocation_order_.pop_front();
  }
  invocations_.emplace(invocation_id, std::move(invocation));
  invocation_order_.push_back(invocation_id);
}

}  // namespace vorn_broker
