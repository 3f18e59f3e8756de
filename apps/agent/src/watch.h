// Watch mode's driver: a loop of watch steps that waits for the room's document.
//
// Each step re-asks the room for the document every 750 ms while there is none, then
// takes at most one event: a snapshot request is answered; a document mutation is
// applied and, when it changed a replica, the broker catalogue is refreshed (at most
// once a second) and the document is searched for an instruction. Only a change
// makes the agent look: a quiet document is never examined again. An instruction is
// acted on once it has stayed the same for the settle duration, and at most once per
// paragraph; every other event is set down unhandled. The driver ends with an error when no
// document arrives within the await-document duration (zero waits forever), when a step fails (a
// lost connection), or successfully after a handled instruction with --once.
#pragma once

#include <chrono>
#include <string>

#include "apps/agent/src/session.h"
#include "host/common/error.h"

namespace vorn_agent {

inline constexpr std::chrono::milliseconds kWatchStepWait{100};
inline constexpr std::chrono::milliseconds kDocumentRerequest{750};

// Sends the document request again when the last one is at least 750 ms old.
vorn::Status rerequest_document_if_due(RoomSession& session);

// One watch step; true when it handled an instruction.
vorn::Result<bool> watch_step(RoomSession& session, std::chrono::nanoseconds wait);

vorn::Status run_watch_driver(RoomSession& session);

// The error for a document that did not come within the await-document duration.
std::string await_document_message(const SessionConfig& config);

}  // namespace vorn_agent
