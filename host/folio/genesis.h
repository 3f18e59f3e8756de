// Creating a word-processor document: the schema genesis.
//
// The genesis is one change of its own, made by a fixed actor at time 0 with a
// fixed message, so every replica that writes it into an empty history writes
// the same change (same hash): two documents created apart merge without
// conflicting schema objects. history::is_schema_genesis recognises it.
#pragma once

#include "host/common/error.h"
#include "host/crdt/document.h"

namespace folio::model {

// Writes the schema into `doc` as its own committed change and restores the
// document's actor. Staged ops are committed first (as set_actor does). Fails
// when the document already has a root "folio" entry.
vorn::Status init_schema(crdt::Document& doc);

// A new document holding only the genesis, written under `actor` from then on.
vorn::Result<crdt::Document> create_document(const crdt::ActorId& actor);

}  // namespace folio::model
