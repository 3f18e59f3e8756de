// Watch mode's driver: a loop of watch steps over the room's traffic.
//
// Each step re-asks the room for the document while there is none, then takes at
// most one event. Re-requests go out every 750 ms, but never while a message is
// still arriving: on a busy machine a large snapshot takes longer than that to come
// in, and every request asks each peer for another one. A snapshot request is
// answered. A document mutation is applied; when it changed a replica, the broker
// catalogue is refreshed (at most once a second) and the document is examined.
// It is also examined without a change right after a run, and when an instruction
// waiting to settle is due, so a quiet document is never left with work in it.
//
// Examining looks at every unhandled instruction (InstructionTracker's settle rule)
// and acts on the first settled one in document order, once per paragraph: the
// offers are gathered, the deciders choose the steps, the decision is logged, and
// execution carries them out under a new run. Every other event is set down
// unhandled.
//
// The driver ends with an error when no document arrives within the await-document
// duration (zero waits forever) or a step fails (a lost connection, a failed edit),
// and successfully after the first handled instruction with --once.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "apps/agent/src/execute/session_host.h"
#include "apps/agent/src/instructions/instruction.h"
#include "apps/agent/src/instructions/instruction_index.h"
#include "apps/agent/src/model/gateway_port.h"
#include "apps/agent/src/plan/decision.h"
#include "apps/agent/src/plan/proposal.h"
#include "apps/agent/src/room/session.h"
#include "host/common/clock.h"
#include "host/common/error.h"

namespace vorn_agent {

inline constexpr std::chrono::milliseconds kWatchStepWait{100};
inline constexpr std::chrono::milliseconds kDocumentRerequest{750};

// What watch mode keeps while it runs.
struct WatchState {
  InstructionTracker instructions;  // handled and pending paragraphs
  // Where the document's instruction was last found, for the document generation
  // `indexed_generation` (Replicas::document_generation).
  InstructionIndex instruction_index;
  uint64_t indexed_generation = 0;
  // Set when an instruction was acted on: the next step examines the document at once.
  bool look_again = false;
  std::optional<DecisionSummary> last_decision;
  std::optional<ProposedPlan> proposal;  // --confirm: the last plan proposed
  ExecutionState execution;
  // When the document was last asked for again (unset: only at join).
  std::optional<vorn::Clock::Instant> last_document_request;
};

// Sends the document request again when the last one is old enough (see above) and
// nothing is arriving; while something arrives the wait starts over.
vorn::Status rerequest_document_if_due(RoomLink& link, WatchState& state);

// One watch step; true when it handled an instruction. A model decides through
// `model_gateway` when the session's model settings allow.
vorn::Result<bool> watch_step(RoomSession& session, WatchState& state, ModelGateway& model_gateway,
                              std::chrono::nanoseconds wait);

vorn::Status run_watch_driver(RoomSession& session, WatchState& state, ModelGateway& model_gateway);

// The error for a document that did not come within the await-document duration.
std::string await_document_message(const SessionConfig& config);

}  // namespace vorn_agent
