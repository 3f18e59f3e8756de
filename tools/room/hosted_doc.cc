/*
 * Packs a document for the room and folds incoming updates into it, with a printable line for each
 * change that arrived. A merge compares routes, notes the document's state, applies the bytes and
 * then compares the new state with the noted one to learn what was added and whether something is
 * still missing.
 */
#include "tools/room/hosted_doc.h"

#include <string_view>

namespace vorn_room {
namespace {

// The actor's bytes when they are printable, else its hex.
std::string actor_label(const crdt::ActorId& actor) {
  for (unsigned char c : actor.bytes()) {
    if (c < 0x20 || c == 0x7f) return actor.to_hex();
  }
  return actor.bytes();
}

}  // namespace

vorn_wire::Bytes to_bytes(const std::string& s) { return vorn_wire::Bytes(s.begin(), s.end()); }

Outgoing snapshot_of(crdt::Document& doc, const std::optional<vorn_wire::Route>& to) {
  return Outgoing{to, vorn_wire::DocumentSnapshot{to, to_bytes(doc.save())}};
}

crdt::Result<std::vector<std::string>> merge_mutation(crdt::Document& doc,
                                                      const vorn_wire::Route& route,
                                                      const vorn_wire::DocumentMutation& mutation,
                                                      std::vector<Outgoing>& out) {
  std::vector<std::string> lines;
  if (mutation.route != route) return lines;
  // Both values must be read before applying. The heads bound the list of new changes, and the
  // count tells changes left waiting by this update from ones that waited already: 2 before and 3
  // after sends a request, 3 before and 2 after does not.
  std::vector<crdt::ChangeHash> before = doc.heads();
  size_t queued_before = doc.queued_count();
  std::string_view bytes(reinterpret_cast<const char*>(mutation.bytes.data()),
                         mutation.bytes.size());
  CRDT_ASSIGN_OR_RETURN(auto applied, doc.apply_incremental(bytes));
  if (applied > 0) {
    for (const crdt::Change& c : doc.get_changes(before)) lines.push_back(describe_change(c));
  }
  if (doc.queued_count() > queued_before) {
    out.push_back({std::nullopt, vorn_wire::DocumentRequest{}});
  }
  return lines;
}

std::string describe_change(const crdt::Change& change) {
  std::string line = "applied change " + change.hash.to_hex().substr(0, 12) + " by " +
                     actor_label(change.actor) + " (" + std::to_string(change.num_ops) + " ops)";
  if (change.message) line += ": " + *change.message;
  return line;
}

}  // namespace vorn_room
