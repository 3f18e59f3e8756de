// The document rules: how the room's document traffic reaches the agent's replicas.
//
// A mutation on the agent's own route carries a whole document: the first one that
// has the word-processor schema becomes the agent's document; later ones merge into
// it, or replace it when it holds no instruction for the agent and they do. A whole
// document that is not the agent's own becomes (or merges into) the replica of the
// application that claims it, at most one replica per application. A mutation on any
// other route carries incremental changes, taken by the first replica that already
// holds everything they depend on.
//
// Bytes come from other participants: anything that does not load, merge or apply
// changes nothing; only a mutation event without a mutation and a first document
// that no application claims are errors. Every replica is written under the agent's
// name (author) and that name's UTF-8 bytes (actor id).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "apps/agent/src/room/link.h"
#include "apps/agent/src/room/replicas.h"
#include "apps/agent/src/room/wire.h"
#include "host/common/error.h"

namespace vorn_agent {

// Routes a document mutation event to the own-route or other-route rule. Changed
// flag, or "document event lost its mutation" for an event without one.
vorn::Result<bool> apply_document_mutation(Replicas& replicas, const CollabEvent& event);

vorn::Result<bool> apply_own_route_mutation(Replicas& replicas, std::string_view bytes);
bool apply_other_route_mutation(Replicas& replicas, std::string_view bytes);
// A whole document that is not the agent's own.
bool apply_peer_state(Replicas& replicas, std::string_view bytes);

// Answers a peer's request for the document of (app, record): the agent's document,
// sent to the room, when they are the session's own; else the whole save of the first
// app replica whose application has that app id, sent to the requesting route only.
vorn::Status answer_snapshot_request(RoomLink& link, Replicas& replicas,
                                     const vorn_wire::SnapshotRequest& request);

}  // namespace vorn_agent
