// The agent's replicas: the room's word-processor document with the model handle
// that reads it, and the replicas of the other applications in the room.
//
// Owned by the room session; the document rules (mutations.h) replace and merge
// them and the rest of the agent reads and edits them. Replicas keeps its own
// invariant: the model handle and the generation follow the document. Every replica
// is written under the agent's name. Single-threaded.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "apps/agent/src/catalogue/adapters.h"
#include "host/actions/context.h"
#include "host/common/error.h"
#include "host/crdt/document.h"
#include "host/folio/model.h"

namespace vorn_agent {

// The agent's copy of one shared document: the room's word-processor document or
// another application's state.
struct Replica {
  crdt::Document doc;
  std::string author;    // the agent's name
  std::string actor_id;  // the bytes of the agent's name
  const AppAdapter* adapter = nullptr;
  // The current run's action context while execution runs; empty otherwise.
  std::optional<vorn_actions::context::ActionContext> context;
  // The adapter's resources as last built from `doc`.
  mutable ResourceMemo resources;
};

// The document as one read sees it: the replica's document, the model handle that
// read it and its Body. The references hold until the replicas next change.
struct DocumentRead {
  const crdt::Document& doc;
  const folio::model::Model& model;
  folio::model::BlockList blocks;
};

// The replicas, the document's model handle and its generation. The document's
// content is edited through its replica; replacing the document, and with it the
// model handle and the generation, goes through take_document().
class Replicas {
 public:
  explicit Replicas(std::string author) : author_(std::move(author)) {}

  // The agent's name, which every replica is written under.
  const std::string& author() const { return author_; }

  // The room's word-processor document; null before it has arrived.
  Replica* document() { return document_ ? &*document_ : nullptr; }
  const Replica* document() const { return document_ ? &*document_ : nullptr; }
  // Takes `replica` as the document, whose whole bytes hash to `whole_hash`: the
  // model handle is dropped and a new generation begins.
  void take_document(Replica replica, std::string whole_hash);

  // SHA-256 of the last whole document merged into or taken as the document: the
  // same bytes again (a peer answering every re-request) merge nothing new.
  const std::string& last_whole_document() const { return last_whole_document_; }
  void merged_whole_document(std::string hash) { last_whole_document_ = std::move(hash); }

  // Counts the resets of the model handle (a new document, a failed read): what was
  // derived from an older generation (an instruction index) no longer holds.
  uint64_t document_generation() const { return document_generation_; }
  // The model handle, kept so materializing reads only what changed; null until a
  // read opens it.
  const folio::model::Model* document_model() const {
    return document_model_ ? &*document_model_ : nullptr;
  }

  // The document's materialized Body, read through the model handle (opened on first
  // use). "no document" without one; "the document has no folio schema" with the
  // model's error as cause, which also resets the handle.
  vorn::Result<folio::model::BlockList> document_blocks();
  // The same read, with the document and the model handle that read it.
  vorn::Result<DocumentRead> read_document();

  // The other applications' replicas, by the adapter's short name.
  std::map<std::string, Replica>& app_replicas() { return app_replicas_; }
  const std::map<std::string, Replica>& app_replicas() const { return app_replicas_; }

 private:
  void reset_document_model();

  std::string author_;
  std::optional<Replica> document_;
  std::optional<folio::model::Model> document_model_;
  uint64_t document_generation_ = 0;
  std::string last_whole_document_;
  std::map<std::string, Replica> app_replicas_;
};

}  // namespace vorn_agent
