// What every host of `vorn-room host` does with its document and the room: the
// messages it sends, the snapshot of the whole document, and the merge of an
// update for its route with one printable line per change applied.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/crdt/document.h"
#include "host/wire/messages.h"

namespace vorn_room {

// One message for the room: to the whole room, or (`to` set) to one route.
struct Outgoing {
  std::optional<vorn_wire::Route> to;
  vorn_wire::Message message;
};

// The whole document as a snapshot for `to` (the whole room when none).
Outgoing snapshot_of(crdt::Document& doc, const std::optional<vorn_wire::Route>& to);

// The bytes of an update message.
vorn_wire::Bytes to_bytes(const std::string& s);

// Merges a mutation for `route` into `doc` (others are ignored) and returns one
// line per change applied. Asks the room for documents (into `out`) when the
// bytes left changes waiting for ones `doc` lacks. The error is the store's.
crdt::Result<std::vector<std::string>> merge_mutation(crdt::Document& doc,
                                                      const vorn_wire::Route& route,
                                                      const vorn_wire::DocumentMutation& mutation,
                                                      std::vector<Outgoing>& out);

// The line printed for one applied change.
std::string describe_change(const crdt::Change& change);

}  // namespace vorn_room
