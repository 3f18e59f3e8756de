// The agent's replicas: the room's word-processor document with the model handle
// that reads it, and the replicas of the other applications in the room.
//
// Owned by the room session; the document rules (mutations.h) write them and the
// rest of the agent reads and edits them. Every replica is written under the
// agent's name. Single-threaded.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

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
};

struct Replicas {
  explicit Replicas(std::string author_in) : author(std::move(author_in)) {}

  // Forgets the model handle; counts a new generation of the document.
  void reset_document_model() {
    document_model.reset();
    ++document_generation;
  }

  std::string author;  // the agent's name, which every replica is written under
  std::optional<Replica> document;
  // A model handle on `document`, kept so materializing reads only what changed; reset
  // whenever the document is replaced.
  std::optional<folio::model::Model> document_model;
  // Counts the resets of `document_model`: what was derived from an older generation
  // (an instruction index) no longer holds.
  uint64_t document_generation = 0;
  // SHA-256 of the last whole document merged into or taken as `document`: the same
  // bytes again (a peer answering every re-request) merge nothing new.
  std::string last_whole_document;
  std::map<std::string, Replica> app_replicas;  // by the adapter's short name
};

// The document's materialized Body, read through the model handle (opened on first
// use). "no document" without one; "the document has no folio schema" with the
// model's error as cause.
vorn::Result<folio::model::BlockList> document_blocks(Replicas& replicas);

}  // namespace vorn_agent
