#include "tools/room/chat_host.h"

#include "tools/room/chat_fixture.h"

namespace vorn_room {
namespace {

vorn_wire::Bytes to_bytes(const std::string& s) { return vorn_wire::Bytes(s.begin(), s.end()); }

vorn::Error lift(const crdt::Error& e) { return vorn::Error(e.message()); }

}  // namespace

vorn::Result<ChatHost> ChatHost::from_fixture(std::string name, vorn_wire::Route route,
                                              std::string_view fixture_json,
                                              const vorn::Clock& clock) {
  crdt::Document doc;
  if (auto s = doc.set_actor(crdt::ActorId(name)); !s.ok()) {
    return lift(s.error()).context("set the actor");
  }
  auto seeded = seed_chat(doc, fixture_json);
  if (!seeded.ok()) return seeded.take_error();
  doc.commit(clock.wall_seconds(), "seeded the chat");
  doc.reset_save_point();
  return ChatHost(std::move(route), std::move(doc));
}

std::vector<Outgoing> ChatHost::on_join() {
  std::vector<Outgoing> out;
  out.push_back({std::nullopt, vorn_wire::DocumentSnapshot{std::nullopt, to_bytes(doc_.save())}});
  return out;
}

vorn::Result<std::vector<std::string>> ChatHost::on_mutation(
    const vorn_wire::DocumentMutation& mutation, std::vector<Outgoing>& out) {
  std::vector<std::string> lines;
  if (mutation.route != route_) return lines;
  std::vector<crdt::ChangeHash> before = doc_.heads();
  size_t queued_before = doc_.queued_count();
  std::string_view bytes(reinterpret_cast<const char*>(mutation.bytes.data()),
                         mutation.bytes.size());
  auto applied = doc_.apply_incremental(bytes);
  if (!applied.ok()) {
    return lift(applied.error()).context("merge a chat update from " + mutation.sender);
  }
  if (*applied > 0) {
    for (const crdt::Change& c : doc_.get_changes(before)) lines.push_back(describe_change(c));
  }
  if (doc_.queued_count() > queued_before) {
    out.push_back({std::nullopt, vorn_wire::DocumentRequest{}});
  }
  return lines;
}

std::optional<Outgoing> ChatHost::on_snapshot_request(const vorn_wire::SnapshotRequest& request) {
  if (request.app_id != route_.app_id) return std::nullopt;
  return Outgoing{route_, vorn_wire::DocumentSnapshot{route_, to_bytes(doc_.save())}};
}

vorn_actions::Json ChatHost::fixture_json() const { return chat_fixture_json(doc_); }

std::string ChatHost::save() { return doc_.save(); }

}  // namespace vorn_room
