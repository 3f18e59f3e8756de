/*
 * Decides what each participant's message does to the room and who hears of it. Each call takes
 * one decoded message, or one document still in its frame, finds the sender by connection, updates
 * rooms, catalogues and invocations, and appends frames to send and connections to drop to an
 * Outbox that the caller carries out. A connection is registered first, then says hello, then
 * joins, and most kinds count only after that. Rooms hold members and published actions, while
 * invocations live outside them and outlast their end, so that status can still be asked for. Byte
 * totals are kept alongside both and must change with every entry.
 */
#include "tools/broker/router.h"

#include <algorithm>
#include <charconv>

#include "host/common/log.h"
#include "host/common/text.h"
#include "host/wire/codec.h"

namespace vorn_broker {
namespace {

using namespace vorn_wire;

constexpr const char* kTarget = "vorn_broker";

std::string record_text(const Route& route) { return vorn::log::debug_optional(route.record); }

// Why a name a participant supplied cannot be kept, if it cannot.
std::optional<std::string> overlong(
    std::initializer_list<std::pair<const char*, const std::string*>> names) {
  // The first name over the bound is the one reported. Length is counted in bytes, not characters:
  // 1024 passes, 1025 does not.
  for (const auto& [what, value] : names) {
    if (value->size() > limits::kMaxNameBytes) {
      return std::string(what) + " longer than " + std::to_string(limits::kMaxNameBytes) + " bytes";
    }
  }
  return std::nullopt;
}

std::optional<std::string> overlong(const Route& route) {
  // The list holds pointers, so an absent record needs a string that outlives this expression; it
  // counts as length zero.
  static const std::string kNone;
  return overlong({{"an app id", &route.app_id},
                   {"a room id", &route.room_id},
                   {"a record", route.record ? &*route.record : &kNone}});
}

// Bytes an action's texts take; what the catalogue limits count.
// What identifies one sender's snapshots of one route among a receiver's frames.
std::string snapshot_key(ConnId from, const Route& route) {
  // NUL separators keep neighbouring parts apart: app "ab" with room "c" gives another key than
  // app "a" with room "bc". The record is added just when present, so no record and an empty
  // record differ too.
  std::string key = "snapshot " + std::to_string(from);
  for (const std::string* part : {&route.app_id, &route.room_id}) key += '\0' + *part;
  if (route.record) key += '\0' + *route.record;
  return key;
}

// Publishing adds this sum and withdrawing subtracts it, so an action's texts must not change
// while it is in a catalogue, or catalogue_bytes drifts. The provider key counts, and so has to be
// set before measuring.
size_t action_bytes(const PublishedAction& a) {
  return a.provider_key.size() + a.app.size() + a.resource_id.size() + a.action_key.size() +
         a.record_json.size();
}

// Counts just the part of a state that varies with its texts; kInvocationOverhead stands for the
// rest. Two resources of 10 bytes count 20 plus two string objects, and a state without texts
// counts 0.
size_t state_bytes(const InvocationState& state) {
  return std::visit(
      [](const auto& s) -> size_t {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, InvocationRunning>) {
          return s.report ? s.report->record.size() + s.report->text.size() : 0;
        } else if constexpr (std::is_same_v<T, InvocationCompleted>) {
          size_t n = s.output.value_json ? s.output.value_json->size() : 0;
          for (const auto& r : s.output.resources) n += r.size() + sizeof(std::string);
          return n;
        } else if constexpr (std::is_same_v<T, InvocationFailed>) {
          return s.reason.size();
        } else if constexpr (std::is_same_v<T, InvocationCancelled>) {
          return s.reason ? s.reason->size() : 0;
        } else {
          return 0;
        }
      },
      state);
}

// The fixed cost of one remembered invocation: its map node, order entry and strings.
constexpr size_t kInvocationOverhead = 256;

// Cursor text: "{generation}:{offset}".
std::optional<std::pair<uint64_t, uint64_t>> parse_cursor(const std::string& text) {
  const auto colon = text.find(':');
  if (colon == std::string::npos) return std::nullopt;
  uint64_t generation = 0, offset = 0;
  const char* begin = text.data();
  const char* end = begin + text.size();
  // Both numbers must use up their whole side of the colon. "7:50" gives {7, 50}, while "7:",
  // ":50", "7:50x" and a number too big for 64 bits all yield nullopt.
  auto a = std::from_chars(begin, begin + colon, generation);
  auto b = std::from_chars(begin + colon + 1, end, offset);
  if (a.ec != std::errc() || a.ptr != begin + colon || b.ec != std::errc() || b.ptr != end) {
    return std::nullopt;
  }
  return std::pair{generation, offset};
}

}  // namespace

void Outbox::send(ConnId to, const Message& message) {
  sends.push_back({to, std::make_shared<const Bytes>(encode(message)), {}});
}

bool Outbox::send_all(const std::vector<ConnId>& to, const Message& message) {
  // With nobody to send to, nothing is encoded, and true keeps the caller from reporting a message
  // as too large.
  if (to.empty()) return true;
  return send_frame(to, encode(message));
}

// False means the frame is over the limit and nothing was queued for anyone. Otherwise all entries
// share one buffer, freed when the last of them lets go. A non-empty `replaces` marks frames of
// which a newer one may stand in for an older one still waiting.
bool Outbox::send_frame(const std::vector<ConnId>& to, Bytes frame, const std::string& replaces) {
  if (frame.size() > limits::kMaxFrameBytes) return false;
  auto shared = std::make_shared<const Bytes>(std::move(frame));
  for (ConnId conn : to) sends.push_back({conn, shared, replaces});
  return true;
}

// Creates the entry, not yet greeted. Messages from a connection without an entry are ignored, so
// this has to come before the first one.
void Router::connected(ConnId conn) { participants_[conn]; }

bool Router::greeted(ConnId conn) const {
  auto it = participants_.find(conn);
  return it != participants_.end() && it->second.greeted;
}

void Router::relay(ConnId from, const std::vector<ConnId>& to, const Message& message,
                   Outbox& out) {
  if (!out.send_all(to, message)) refuse_too_large(from, kind_name(message), out);
}

void Router::refuse_too_large(ConnId from, const char* kind, Outbox& out) {
  // The sender must still be registered, since at() throws for an unknown connection.
  const auto& p = participants_.at(from);
  vorn::log::warn(kTarget, "refused a message too large to pass on",
                  {{"participant", p.id}, {"kind", kind}});
  out.send(from,
           Refusal{kind, "the message would reach its receivers larger than the frame limit of " +
                             std::to_string(limits::kMaxFrameBytes) + " bytes"});
}

void Router::withdraw(Room& room, ConnId provider) {
  const size_t before = room.catalogue.size();
  // The byte total is lowered as each entry goes, while its action can still be measured.
  std::erase_if(room.catalogue, [&](const Published& e) {
    if (e.provider != provider) return false;
    room.catalogue_bytes -= action_bytes(e.action);
    return true;
  });
  // A provider that had nothing published leaves the generation alone, so readers halfway through
  // the pages need not start over.
  if (room.catalogue.size() != before) ++room.generation;
}

void Router::disconnected(ConnId conn, const std::string& reason, Outbox& out) {
  auto it = participants_.find(conn);
  if (it == participants_.end()) return;
  Participant& p = it->second;
  if (p.joined) {
    vorn::log::info(kTarget, "participant left",
                    {{"participant", p.id}, {"room", p.joined->room_id}, {"reason", reason}});
  }
  // The order matters: leaving needs the participant's route, and erasing the entry ends the life
  // of `p`. The task side is told last, when the connection is no longer among the participants.
  leave_room(conn, p, out);
  participants_.erase(it);
  tasks_left(conn, out);
}

// Runs both for a lost connection and before every accepted join, and does nothing for a
// participant without a room.
void Router::leave_room(ConnId conn, Participant& p, Outbox& out) {
  if (!p.joined) return;
  Room* room = room_of(p);
  if (room) {
    std::erase(room->members, conn);
    withdraw(*room, conn);
    // The last member takes the room and its catalogue along; `room` dangles from here on and is
    // not used again.
    if (room->members.empty()) rooms_.erase(p.joined->room_id);
  }
  // Whoever waits on an invocation this participant was running learns it failed.
  for (auto& [id, inv] : invocations_) {
    // Finished invocations keep their result for later status queries; only those queued or
    // running are failed.
    if (inv.provider != conn || (inv.state && is_terminal(*inv.state))) continue;
    set_state(inv, InvocationFailed{"the provider left the room"});
    // During a disconnect the leaver is still registered, so its own invocations need the second
    // test to keep an answer from being queued to it.
    if (participants_.contains(inv.requester) && inv.requester != conn) {
      out.send(inv.requester, InvocationAnswer{id, *inv.state});
    }
  }
  // Cleared last, because the room lookup and the erase above read the room id from it.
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

// Unlike others_in_room, the result includes `conn` itself; it is empty for a connection that has
// not joined.
std::vector<ConnId> Router::room_members(ConnId conn) const {
  auto p = participants_.find(conn);
  if (p == participants_.end() || !p->second.joined) return {};
  auto room = rooms_.find(p->second.joined->room_id);
  return room == rooms_.end() ? std::vector<ConnId>{} : room->second.members;
}

// Applies the checks that handle() makes, in the same order, for a document that was not decoded
// into a Message: unknown connections are ignored, one that skipped hello is dropped, and one
// without a room has its document discarded.
void Router::handle_document(ConnId from, const DocumentFrame& doc, Outbox& out) {
  auto it = participants_.find(from);
  if (it == participants_.end()) return;
  Participant& p = it->second;
  if (!p.greeted) {
    out.drops.push_back({from, std::string("sent ") +
                                   (doc.snapshot ? "documentSnapshot" : "documentUpdate") +
                                   " before hello"});
    return;
  }
  if (!p.joined) return;
  // The bytes still point into the incoming frame. They are copied into the outgoing one before
  // this returns, so nothing in the Outbox depends on that frame.
  route_document(from, p, doc.target, doc.bytes, doc.snapshot, out);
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
    // Both checks come before leave_room, so a join refused because of a name holder leaves the
    // participant in its present room with its catalogue and invocations untouched. An overlong
    // route costs the connection instead.
    if (auto why = overlong(m->route)) {
      out.drops.push_back({from, "joined with " + *why});
      return;
    }
    if (auto holder = writer_in_the_way(from, p, m->route)) {
      refuse_join(from, p, *holder, m->route, out);
      return;
    }
    // Done even when the new route equals the old one: the participant's published actions are
    // withdrawn and the invocations it was running fail, so a provider has to publish again after
    // every join.
    leave_room(from, p, out);
    join(from, p, std::move(m->route));
    tasks_joined(from, p, out);
    return;
  }
  if (!p.joined) {
    // A catalogue request has an answer that can carry a refusal, so its sender is told; other
    // kinds sent before joining are dropped silently.
    if (auto* m = std::get_if<CatalogueRequest>(&message)) {
      out.send(from, CatalogueAnswer{m->seq, CatalogueRefusal{"join a room first"}});
    }
    return;
  }
  // Task messages get the first look, and true means the message has been dealt with.
  if (handle_task(from, p, message, out)) return;
  std::visit(
      [&](auto& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, DocumentSnapshot> || std::is_same_v<T, DocumentUpdate>) {
          route_document(from, p, m.target, m.bytes, std::is_same_v<T, DocumentSnapshot>, out);
        } else if constexpr (std::is_same_v<T, DocumentRequest>) {
          // The request goes out under the asker's own app, record and id, so that a host can
          // address its snapshot to that route. These names were bounded at hello and join, which
          // keeps the frame small and the result of send_all uninteresting.
          out.send_all(others_in_room(from, p.joined->room_id),
                       SnapshotRequest{p.joined->app_id, p.joined->record, p.id});
        } else if constexpr (std::is_same_v<T, Presence>) {
          // Receivers see the id given at hello, whatever the message itself claimed.
          m.participant_id = p.id;
          relay(from, others_in_room(from, p.joined->room_id), m, out);
        } else if constexpr (std::is_same_v<T, PublishActions>) {
          publish(from, p, std::move(m), out);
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
  // The first accepted hello fixes id, kind and number for the life of the connection.
  if (p.greeted) return;  // a second hello changes nothing
  if (m.protocol_version == 0) {
    out.drops.push_back({from, "protocol version 0"});
    return;
  }
  if (m.participant_id.empty()) {
    out.drops.push_back({from, "hello without a participant id"});
    return;
  }
  if (auto why = overlong({{"a participant id", &m.participant_id}, {"a kind", &m.kind}})) {
    out.drops.push_back({from, "hello with " + *why});
    return;
  }
  // Nothing is stored until all checks have passed, so a refused hello leaves the participant
  // ungreeted.
  p.greeted = true;
  p.id = std::move(m.participant_id);
  p.kind = std::move(m.kind);
  // This number, not the id, becomes the provider key of published actions. Ids may repeat on
  // different routes, but each greeting gets a fresh number.
  p.number = next_number_++;
  out.send(from, Welcome{kProtocolVersion});
}

// Returns whoever already holds this name on exactly this route: app, room and record must all
// match. Ids are compared as written, except between two agents, where case is ignored: agents
// "Helper" and "helper" collide, two apps so named do not.
const Router::Participant* Router::writer_in_the_way(ConnId from, const Participant& p,
                                                     const Route& route) const {
  auto room = rooms_.find(route.room_id);
  if (room == rooms_.end()) return nullptr;
  const bool agent = p.kind == "agent";
  const std::string name = agent ? vorn::text::to_lower(p.id) : std::string();
  for (ConnId conn : room->second.members) {
    const Participant& other = participants_.at(conn);
    // Skipping the asker's own connection lets it join its present route again.
    if (conn == from || other.joined != route) continue;
    if (other.id == p.id) return &other;
    if (agent && other.kind == "agent" && vorn::text::to_lower(other.id) == name) return &other;
  }
  return nullptr;
}

void Router::refuse_join(ConnId from, const Participant& p, const Participant& holder,
                         const Route& route, Outbox& out) {
  vorn::log::warn(kTarget, "refused a second participant of one name",
                  {{"participant", p.id},
                   {"holder", holder.id},
                   {"app", route.app_id},
                   {"room", route.room_id},
                   {"record", record_text(route)}});
  out.send(from, Refusal{kind_name(Message(Join{})),
                         "a participant named " + holder.id + " is already in this room"});
}

void Router::join(ConnId from, Participant& p, Route route) {
  vorn::log::info(kTarget, "participant joined",
                  {{"participant", p.id},
                   {"kind", p.kind},
                   {"app", route.app_id},
                   {"room", route.room_id},
                   {"record", record_text(route)}});
  // Creates the room for its first member. The member list has no check for duplicates, so
  // leave_room must have run before, or the participant would receive everything twice.
  rooms_[route.room_id].members.push_back(from);
  p.joined = std::move(route);
}

void Router::route_document(ConnId from, const Participant& p, const std::optional<Route>& target,
                            std::span<const uint8_t> bytes, bool snapshot, Outbox& out) {
  // The target changes the route written on the mutation, not the room it travels in: receivers
  // are taken from the sender's own room in either case.
  const Route& route = target ? *target : *p.joined;
  std::vector<ConnId> to;
  for (ConnId conn : others_in_room(from, p.joined->room_id)) {
    // A snapshot sent to a route reaches only the participants joined on it.
    if (snapshot && target && participants_.at(conn).joined != *target) continue;
    to.push_back(conn);
  }
  static const char* const kRelayed = kind_name(Message{DocumentMutation{}});
  // Plainly too large: refused without building a frame of that size first.
  const size_t at_least = bytes.size() + route.app_id.size() + route.room_id.size() + p.id.size();
  // The sum leaves out the record and the encoding's own bytes, so passing here proves nothing
  // yet; send_frame checks the finished size. The sender is refused even when nobody would have
  // received it.
  if (at_least > limits::kMaxFrameBytes) return refuse_too_large(from, kRelayed, out);
  if (to.empty()) return;
  const auto kind = snapshot ? MutationKind::kOwnRoute : MutationKind::kOtherRoute;
  // A sender's document only grows, so its newer snapshot holds everything an older
  // one still waiting for a receiver does: a host answering every request of a slow
  // reader costs that reader one snapshot, not one per request.
  const std::string replaces = snapshot ? snapshot_key(from, route) : std::string();
  if (!out.send_frame(to, encode_mutation(kind, route, bytes, p.id), replaces)) {
    refuse_too_large(from, kRelayed, out);
  }
}

void Router::publish(ConnId from, const Participant& p, PublishActions m, Outbox& out) {
  Room* room = room_of(p);
  if (!room) return;
  size_t bytes = 0;
  for (auto& action : m.actions) {
    // The broker's number replaces whatever key the provider sent. It is set before measuring
    // because its digits count: number 12 adds 2 bytes per action.
    action.provider_key = std::to_string(p.number);
    bytes += action_bytes(action);
  }
  // The new list replaces the provider's old one, so its old entries are taken out of the totals
  // first. In a room of 9,900 actions, 200 of them its own, it may publish 300 (9,700 + 300 =
  // 10,000) but not 301.
  size_t room_actions = room->catalogue.size(), room_bytes = room->catalogue_bytes;
  for (const auto& e : room->catalogue) {
    if (e.provider != from) continue;
    --room_actions;
    room_bytes -= action_bytes(e.action);
  }
  std::optional<std::string> why;
  if (m.actions.size() > limits::kMaxPublishedActions) {
    why = "more than " + std::to_string(limits::kMaxPublishedActions) + " actions";
  } else if (bytes > limits::kMaxPublishedBytes) {
    why = "more than " + std::to_string(limits::kMaxPublishedBytes) + " bytes of actions";
  } else if (room_actions + m.actions.size() > limits::kMaxRoomActions) {
    why = "the room's catalogue would hold more than " + std::to_string(limits::kMaxRoomActions) +
          " actions";
  } else if (room_bytes + bytes > limits::kMaxRoomCatalogueBytes) {
    why = "the room's catalogue would hold more than " +
          std::to_string(limits::kMaxRoomCatalogueBytes) + " bytes";
  }
  if (why) {
    // What the provider published before stays published.
    vorn::log::warn(kTarget, "refused a publication",
                    {{"participant", p.id},
                     {"actions", std::to_string(m.actions.size())},
                     {"bytes", std::to_string(bytes)},
                     {"reason", *why}});
    out.send(from, Refusal{kind_name(Message(PublishActions{})), "the publication holds " + *why});
    return;
  }
  // Replaces rather than adds, so publishing an empty list clears what the provider had.
  withdraw(*room, from);
  for (auto& action : m.actions) room->catalogue.push_back({from, std::move(action)});
  room->catalogue_bytes += bytes;
  // Needed besides the step in withdraw, which does not happen on a first publication. Cursors are
  // compared for equality, so going up by two does no harm.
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
  // Cut by count and by bytes, so that a page always fits in a frame; every action
  // fits, being bounded by the publication limit.
  const uint64_t limit =
      std::min<uint64_t>(offset + limits::kCataloguePageSize, room->catalogue.size());
  uint64_t end = offset;
  size_t bytes = 0;
  for (; end < limit; ++end) {
    const auto& action = room->catalogue[end].action;
    bytes += action_bytes(action);
    // The first action is taken whatever its size, so paging always moves forward. With three
    // actions of 200 KiB, the third would bring the sum to 600 KiB, over 512, so the page holds
    // two and the next begins at the third.
    if (bytes > limits::kMaxCataloguePageBytes && end > offset) break;
    page.actions.push_back(action);
  }
  // Only a page with more behind it carries a cursor. A catalogue of 120 small actions is read at
  // offsets 0, 50 and 100; an empty one gives a single empty last page.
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
  if (m.invocation_id.size() > limits::kMaxInvocationIdBytes) {
    return refuse("the invocation id is longer than " +
                  std::to_string(limits::kMaxInvocationIdBytes) + " bytes");
  }
  // Finished invocations count as well: an id stays taken until its entry is forgotten.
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
  // Set before encoding, so the provider learns the id from hello and the size check covers the
  // message as it is really sent.
  m.requester = p.id;
  const ConnId provider = entry->provider;
  const std::string id = m.invocation_id;
  // Goes through send_all for its size check. The invocation is remembered only after this
  // succeeds, so a refused one leaves no entry and its id stays free.
  if (!out.send_all({provider}, m)) {
    return refuse("the request would reach the provider larger than the frame limit of " +
                  std::to_string(limits::kMaxFrameBytes) + " bytes");
  }
  remember(id, Invocation{from, provider, p.joined->room_id, std::nullopt});
}

void Router::provider_answer(ConnId from, InvocationAnswer m, Outbox& out) {
  auto it = invocations_.find(m.invocation_id);
  // Only the provider the invocation went to may answer for it.
  if (it == invocations_.end() || it->second.provider != from) return;
  Invocation& inv = it->second;
  if (auto* state = std::get_if<InvocationState>(&m.answer)) {
    set_state(inv, *state);
  } else {
    // Kept as a failure, so a later status query reports one, while the requester is sent the
    // refusal as the provider gave it.
    set_state(inv, InvocationFailed{std::get<InvocationRefusal>(m.answer).error});
  }
  if (participants_.contains(inv.requester)) out.send(inv.requester, m);
  // Comes last because it may erase the very entry `inv` refers to.
  forget_oldest_beyond_limits();
}

void Router::status_query(ConnId from, const InvocationStatusQuery& m, Outbox& out) {
  InvocationStatus status{m.invocation_id, std::nullopt};
  auto it = invocations_.find(m.invocation_id);
  if (it != invocations_.end() && it->second.requester == from) {
    // An invocation its provider has not answered yet has no stored state and is reported as
    // queued. An unknown id and somebody else's get the same answer, one without a state.
    status.state = it->second.state.value_or(InvocationQueued{});
  }
  out.send(from, status);
}

void Router::cancel_invocation(ConnId from, const InvocationCancel& m, Outbox& out) {
  auto it = invocations_.find(m.invocation_id);
  // True says that the cancel was passed on, not that the work stopped. The stored state stays as
  // it is until the provider answers.
  const bool running = it != invocations_.end() && it->second.requester == from &&
                       !(it->second.state && is_terminal(*it->second.state)) &&
                       participants_.contains(it->second.provider);
  if (running) out.send(it->second.provider, m);
  out.send(from, InvocationCancelAnswer{m.invocation_id, running});
}

void Router::remember(const std::string& invocation_id, Invocation invocation) {
  // The id counts twice, as map key and as order entry. With an id and a room id of 36 bytes each
  // this makes 256 + 72 + 36 = 364. The caller has already ruled out a duplicate id, which would
  // enter the order list twice.
  invocation.bytes = kInvocationOverhead + 2 * invocation_id.size() + invocation.room_id.size();
  remembered_bytes_ += invocation.bytes;
  invocations_.emplace(invocation_id, std::move(invocation));
  invocation_order_.push_back(invocation_id);
  forget_oldest_beyond_limits();
}

void Router::set_state(Invocation& inv, InvocationState state) {
  const size_t old_bytes = inv.state ? state_bytes(*inv.state) : 0;
  const size_t new_bytes = state_bytes(state);
  // Entry and total move by the same difference, so that forgetting the entry later subtracts
  // exactly what it had added. The new state is measured before it is moved from.
  inv.bytes = inv.bytes - old_bytes + new_bytes;
  remembered_bytes_ = remembered_bytes_ - old_bytes + new_bytes;
  inv.state = std::move(state);
}

// The newest invocation is always kept, whatever its size: its requester still waits.
void Router::forget_oldest_beyond_limits() {
  while (invocation_order_.size() > 1 &&
         (invocation_order_.size() > limits::kRememberedInvocations ||
          remembered_bytes_ > limits::kRememberedInvocationBytes)) {
    // The front id is expected in the map, because remember() adds to both and this loop removes
    // from both; the iterator is not checked. Its bytes must be read before the erase.
    auto it = invocations_.find(invocation_order_.front());
    remembered_bytes_ -= it->second.bytes;
    // Age alone decides, so an unfinished invocation can go too; an answer arriving later finds no
    // entry and is ignored by provider_answer.
    invocations_.erase(it);
    invocation_order_.pop_front();
  }
}

}  // namespace vorn_broker
