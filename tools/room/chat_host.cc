/*
 * Keeps one chat document for one route and turns room events into merges and snapshots of it.
 * Seeding and committing happen before the object is built, so a host that exists holds the
 * complete fixture. Joining announces the document, mutations change it, and requests are answered
 * from its state at that moment.
 */
#include "tools/room/chat_host.h"

#include "tools/room/chat_fixture.h"

namespace vorn_room {
namespace {

vorn::Error lift(const crdt::Error& e) { return vorn::Error(e.message()); }

}  // namespace

vorn::Result<ChatHost> ChatHost::from_fixture(std::string name, vorn_wire::Route route,
                                              std::string_view fixture_json,
                                              const vorn::Clock& clock) {
  crdt::Document doc;
  // Comes before seeding, so that the seeded change is written under the host's name.
  if (auto s = doc.set_actor(crdt::ActorId(name)); !s.ok()) {
    return lift(s.error()).context("set the actor");
  }
  VORN_TRY(seed_chat(doc, fixture_json));
  doc.commit(clock.wall_seconds(), "seeded the chat");
  doc.reset_save_point();
  return ChatHost(std::move(route), std::move(doc));
}

std::vector<Outgoing> ChatHost::on_join() { return {snapshot_of(doc_, std::nullopt)}; }

vorn::Result<std::vector<std::string>> ChatHost::on_mutation(
    const vorn_wire::DocumentMutation& mutation, std::vector<Outgoing>& out) {
  auto lines = merge_mutation(doc_, route_, mutation, out);
  if (!lines.ok()) {
    // The sender goes into the context because the store's own message does not say whose bytes
    // failed.
    return lift(lines.error()).context("merge a chat update from " + mutation.sender);
  }
  return std::move(*lines);
}

std::optional<Outgoing> ChatHost::on_snapshot_request(const vorn_wire::SnapshotRequest& request) {
  if (request.app_id != route_.app_id) return std::nullopt;
  return snapshot_of(doc_, route_);
}

vorn_actions::Json ChatHost::fixture_json() const { return chat_fixture_json(doc_); }

std::string ChatHost::save() { return doc_.save(); }

}  // namespace vorn_room
