// The room session: the joined room and everything the modes keep.
//
// connect_and_join() opens the transport the configuration names, starts the room
// protocol on it, joins the room, asks for the document, announces the agent's
// presence and settles once whether a model is live. The session is handed by value
// to the running mode, which owns it until it returns; dropping it closes the
// connection. The clock passed in must outlive the session. Single-threaded.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "apps/agent/src/catalogue.h"
#include "apps/agent/src/config.h"
#include "apps/agent/src/decision.h"
#include "apps/agent/src/instruction.h"
#include "apps/agent/src/instruction_index.h"
#include "apps/agent/src/model/settings.h"
#include "apps/agent/src/run.h"
#include "apps/agent/src/wire.h"
#include "host/actions/context.h"
#include "host/common/clock.h"
#include "host/common/error.h"
#include "host/common/fd.h"
#include "host/crdt/document.h"
#include "host/folio/model.h"
#include "host/model/provider_config.h"
#include "host/wire/messages.h"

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

// The provider of the active profile, when that profile selects a model that one of
// its descriptors names (compared exactly); otherwise none.
std::optional<ModelProvider> model_provider_from(const model_providers::ProviderConfig& config);
ModelSettings load_model_settings(const SessionConfig& config);

// What one performed operation produced. A local operation's output is empty and
// carries what the application denotes afterwards; a brokered one carries the
// action host's output and never denoted content.
struct OperationResult {
  vorn_wire::ActionOutput output;
  std::optional<std::string> denoted_content;
};

struct RoomSession {
  RoomSession(SessionConfig config, RoomWire wire, ModelSettings model, bool model_live);

  // The route the agent joined: its app, the room, its record.
  vorn_wire::Route route() const;
  // The next catalogue / task-action sequence number; saturates at its maximum.
  uint64_t next_request_seq();

  SessionConfig config;
  RoomWire wire;
  std::optional<Replica> document;
  // A model handle on `document`, kept so materializing reads only what changed; reset
  // whenever the document is replaced.
  std::optional<folio::model::Model> document_model;
  // SHA-256 of the last whole document merged into or taken as `document`: the same
  // bytes again (a peer answering every re-request) merge nothing new.
  std::string last_whole_document;
  std::map<std::string, Replica> app_replicas;  // by the adapter's short name
  vorn::Clock::Instant last_document_request;
  std::vector<PublishedRecord> broker_catalogue;  // records that read, in published order
  std::optional<vorn::Clock::Instant> last_catalogue_refresh;
  uint64_t catalogue_request_counter = 1;
  ModelSettings model;
  bool model_live = false;          // settled once at join
  InstructionTracker instructions;  // handled and pending paragraphs
  // Where the document's instruction was last found; reset with `document_model`.
  InstructionIndex instruction_index;
  std::optional<DecisionSummary> last_decision;
  std::optional<RunRecord> current_run;
  // Operations done in the current sequence, by operation id, NUL, compact arguments.
  std::map<std::string, OperationResult> performed_invocations;
};

// The document's materialized Body, read through the session's model handle (opened
// on first use). "no document" without one; "the document has no folio schema" with
// the model's error as cause.
vorn::Result<folio::model::BlockList> document_blocks(RoomSession& session);

// The transport: --endpoint when given, else the inherited VORN_SVC_COLLAB_FD
// (`inherited_env` is that variable's value, or null).
vorn::Result<vorn::UniqueFd> open_transport(const SessionConfig& config, const char* inherited_env);

// Connects and joins as described above. Errors: "agent connection needs an id",
// "connect through VORN_SVC_COLLAB_FD", "connect to typed endpoint at {path}",
// "start typed collaboration client", each with its cause.
vorn::Result<RoomSession> connect_and_join(SessionConfig config, const char* inherited_env,
                                           vorn::Clock& clock);

// Joins on an already started manager (steps after the transport; used by tests too).
vorn::Result<RoomSession> join(SessionConfig config, CollaborationManager manager,
                               vorn::Clock& clock);

}  // namespace vorn_agent
