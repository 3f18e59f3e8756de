/*
 * Turns document bytes from the room into changes of the agent's replicas. Own-route bytes are
 * tried in a fixed order: the first document, a repeat known by its hash, a merge straight from
 * the bytes, a load and merge, and finally a place beside the agent's document or instead of it.
 * Other-route bytes are offered to one replica after another until one takes them. The functions
 * share the Replicas object, and after a merge they move the replica's save point, which decides
 * what its next incremental save carries. Snapshot requests are answered from the same replicas.
 */
#include "apps/agent/src/room/mutations.h"

#include <string>
#include <utility>

#include "apps/agent/src/instructions/search.h"
#include "host/common/log.h"
#include "host/folio/blobstore.h"

namespace vorn_agent {
namespace {

constexpr const char* kTarget = "vorn_agent::session";
constexpr const char* kApplyTarget = "vorn_agent::apply";

// Borrows the bytes without copying, so the view must not outlive the message that holds them.
std::string_view view_of(const vorn_wire::Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

vorn_wire::Bytes bytes_of(const std::string& saved) { return {saved.begin(), saved.end()}; }

std::string byte_count(std::string_view bytes) { return std::to_string(bytes.size()); }

// The bytes as a whole document, when they are one and load.
std::optional<crdt::Document> load_whole(std::string_view bytes) {
  if (crdt::bytes_kind(bytes) != crdt::BytesKind::kDocument) return std::nullopt;
  auto doc = crdt::Document::load(bytes);
  if (!doc.ok()) {
    // A document the store refuses (over one of its limits, or damaged) would otherwise
    // vanish without a word while the agent waits for it.
    vorn::log::warn(kTarget, "a document from the room does not load: " + doc.error().message(),
                    {{"bytes", byte_count(bytes)}});
    return std::nullopt;
  }
  return std::move(doc).value();
}

// Opening the model is the test: a document that fails to open is treated as not being a
// word-processor document.
bool has_folio_schema(const crdt::Document& doc) { return folio::model::open(doc).ok(); }

// A replica written under the agent's name from here on; its next incremental save
// carries only what is changed after this point.
vorn::Result<Replica> make_replica(crdt::Document doc, const std::string& name,
                                   const AppAdapter* adapter) {
  auto actor = doc.set_actor(crdt::ActorId(name));
  if (!actor.ok()) return vorn::Error(actor.error()).context("set the agent's actor id");
  doc.reset_save_point();
  return Replica{std::move(doc), name, name, adapter, std::nullopt};
}

// The peer-state rule on bytes already loaded (or not loadable: nullopt).
bool adopt_peer_state(Replicas& replicas, std::string_view bytes,
                      std::optional<crdt::Document> doc) {
  // Bytes that did not load and documents that no application claims both end up with a null
  // adapter and share the exit below.
  const AppAdapter* adapter = doc ? adapter_for(*doc) : nullptr;
  if (!adapter) {
    vorn::log::debug(kTarget, "ignored a peer's state: no app here claims it",
                     {{"bytes", byte_count(bytes)}});
    return false;
  }
  const std::string app(adapter->short_name);
  auto held = replicas.app_replicas().find(app);
  // Replicas are keyed by the adapter's short name, so a second document of the same application
  // merges into the held one and does not get an entry of its own.
  if (held != replicas.app_replicas().end()) {
    Replica& replica = held->second;
    if (!replica.adapter || !replica.adapter->claims(*doc)) return false;
    auto merged = replica.doc.merge(*doc);
    if (!merged.ok()) {
      vorn::log::warn(kApplyTarget,
                      "this app's own state would not merge into the replica held for it, so "
                      "the agent cannot see what the room is doing there: " +
                          merged.error().message(),
                      {{"app", app}, {"bytes", byte_count(bytes)}});
      return false;
    }
    replica.doc.reset_save_point();
    return true;
  }
  auto replica = make_replica(std::move(*doc), replicas.author(), adapter);
  if (!replica.ok()) return false;
  vorn::log::info(kTarget, "a second application's document joined the room",
                  {{"app", app}, {"bytes", byte_count(bytes)}});
  replicas.app_replicas().emplace(app, std::move(*replica));
  return true;
}

// Bytes without the schema go to the peer-state rule and leave the agent's document unset, so the
// next own-route mutation comes through here again. A document that has the schema but no adapter
// is an error, not a peer's state.
vorn::Result<bool> first_document(Replicas& replicas, std::string_view bytes) {
  auto doc = load_whole(bytes);
  if (!doc || !has_folio_schema(*doc)) return adopt_peer_state(replicas, bytes, std::move(doc));
  const AppAdapter* adapter = adapter_for(*doc);
  if (!adapter) return vorn::Error("no app the agent speaks to claims this document");
  VORN_ASSIGN_OR_RETURN(auto replica, make_replica(std::move(*doc), replicas.author(), adapter));
  // The hash is stored with the document so that the same bytes arriving again are recognised
  // without loading them.
  replicas.take_document(std::move(replica), folio::blobstore::hash_bytes(bytes));
  vorn::log::info(kTarget, "received the document", {{"bytes", byte_count(bytes)}});
  return true;
}

bool offer_changes(Replica& replica, std::string_view bytes) {
  // Asked first so that changes with missing dependencies are turned away and not queued. With
  // "one" held, an update adding "three" on top of "two" is refused until the one adding "two" has
  // been applied.
  auto complete = replica.doc.would_apply(bytes);
  if (!complete.ok() || !*complete) return false;
  // Must be read before applying, while it still speaks of the agent's own unsent work. If there
  // is such work the save point stays where it is, because moving it would leave that work out of
  // the next update.
  const bool clean = !replica.doc.has_pending();
  const auto before = replica.doc.heads();
  if (!replica.doc.apply_incremental(bytes).ok()) return false;
  // Equal heads mean that the changes were already held; the false result lets the caller offer
  // them to the next replica.
  if (replica.doc.heads() == before) return false;
  // The room already has these changes: the agent's next update need not carry them.
  if (clean) replica.doc.reset_save_point();
  return true;
}

}  // namespace

// True means that the bytes were accepted, not that the content differs: a repeated document also
// returns true.
vorn::Result<bool> apply_own_route_mutation(Replicas& replicas, std::string_view bytes) {
  if (!replicas.document()) return first_document(replicas, bytes);
  Replica& current = *replicas.document();
  std::string hash = folio::blobstore::hash_bytes(bytes);
  if (hash == replicas.last_whole_document()) {
    // Merging them again would succeed and add nothing: spare loading them.
    current.doc.reset_save_point();
    return true;
  }
  // A later whole document of the same history merges from its history alone: loading it
  // as a second store first would hold the document twice.
  if (crdt::bytes_kind(bytes) == crdt::BytesKind::kDocument &&
      current.doc.merge_document(bytes).ok()) {
    current.doc.reset_save_point();
    replicas.merged_whole_document(std::move(hash));
    return true;
  }
  auto doc = load_whole(bytes);
  // Merging leaves doc in place, so if it fails the same loaded document can still be judged and
  // moved on below.
  if (doc && has_folio_schema(*doc) && current.doc.merge(*doc).ok()) {
    current.doc.reset_save_point();
    replicas.merged_whole_document(std::move(hash));
    return true;
  }
  const std::string& name = replicas.author();
  // Never abandon a document that still holds work for the agent.
  if (holds_instruction(current.doc, name) || !doc || !holds_instruction(*doc, name)) {
    return adopt_peer_state(replicas, bytes, std::move(doc));
  }
  const AppAdapter* adapter = adapter_for(*doc);
  // current refers to the replica about to be replaced, so its adapter, the fallback when no
  // application claims the new document, is read before take_document.
  VORN_ASSIGN_OR_RETURN(auto replica,
                        make_replica(std::move(*doc), name, adapter ? adapter : current.adapter));
  replicas.take_document(std::move(replica), std::move(hash));
  vorn::log::info(kTarget, "took a different document: this is the one addressed to " + name,
                  {{"bytes", byte_count(bytes)}});
  return true;
}

// The agent's own document is asked first, and the first replica to gain something ends the
// search, so one update changes at most one replica.
bool apply_other_route_mutation(Replicas& replicas, std::string_view bytes) {
  if (replicas.document() && offer_changes(*replicas.document(), bytes)) return true;
  for (auto& [app, replica] : replicas.app_replicas()) {
    if (offer_changes(replica, bytes)) return true;
  }
  return false;
}

// Does not look at the agent's document: even when none is held, these bytes can only reach the
// application replicas.
bool apply_peer_state(Replicas& replicas, std::string_view bytes) {
  return adopt_peer_state(replicas, bytes, load_whole(bytes));
}

vorn::Result<bool> apply_document_mutation(Replicas& replicas, const CollabEvent& event) {
  const vorn_wire::DocumentMutation* mutation = event.document_mutation();
  if (!mutation) return vorn::Error("document event lost its mutation");
  const std::string_view bytes = view_of(mutation->bytes);
  if (mutation->kind == vorn_wire::MutationKind::kOwnRoute) {
    return apply_own_route_mutation(replicas, bytes);
  }
  return apply_other_route_mutation(replicas, bytes);
}

vorn::Status answer_snapshot_request(RoomLink& link, Replicas& replicas,
                                     const vorn_wire::SnapshotRequest& request) {
  // App and record must both match. Once they do, the application replicas are not consulted, so a
  // session without its document yet stays silent and returns success.
  if (request.app_id == link.config.app && request.record == link.config.record) {
    if (!replicas.document()) return {};
    return link.wire.send(
        vorn_wire::DocumentSnapshot{std::nullopt, bytes_of(replicas.document()->doc.save())});
  }
  for (auto& [app, replica] : replicas.app_replicas()) {
    // Matched on the app id alone; the requested record does not choose the replica but is echoed
    // in the route of the answer.
    if (!replica.adapter || replica.adapter->id != request.app_id) continue;
    const vorn_wire::Route route{request.app_id, link.route().room_id, request.record};
    return link.wire.send_to_route(
        route, vorn_wire::DocumentSnapshot{std::nullopt, bytes_of(replica.doc.save())});
  }
  return {};
}

}  // namespace vorn_agent
