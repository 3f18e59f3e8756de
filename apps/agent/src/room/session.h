// The room session: the joined room in its parts.
//
// connect_and_join() opens the transport the configuration names, starts the room
// protocol on it, joins the room, asks for the document, announces the agent's
// presence and settles once whether a model is live. The session is handed by value
// to the running mode, which owns it until it returns; dropping it closes the
// connection. The clock passed in must outlive the session. Single-threaded.
//
// Each part has one job and units borrow the part they need: the link to the room
// (link.h), the replicas (replicas.h), the broker's catalogue (broker_catalogue.h)
// and the model settings. What a mode keeps while it runs (instructions seen, the
// current run) belongs to that mode, not to the session.
#pragma once

#include "apps/agent/src/room/broker_catalogue.h"
#include "apps/agent/src/room/link.h"
#include "apps/agent/src/room/replicas.h"
#include "apps/agent/src/startup/config.h"
#include "apps/agent/src/startup/model_settings.h"
#include "host/common/clock.h"
#include "host/common/env.h"
#include "host/common/error.h"
#include "host/common/fd.h"

namespace vorn_agent {

struct RoomSession {
  RoomSession(SessionConfig config, RoomWire wire, ModelSettings model_settings, bool model_live);

  RoomLink link;
  Replicas replicas;
  BrokerCatalogue catalogue;
  ModelSettings model_settings;
  bool model_live = false;  // settled once at join
};

// The transport: --endpoint when given, else the inherited VORN_SVC_COLLAB_FD
// (`inherited_env` is that variable's value, or null).
vorn::Result<vorn::UniqueFd> open_transport(const SessionConfig& config, const char* inherited_env);

// Connects and joins as described above; `env` gives VORN_SVC_COLLAB_FD and what the
// model settings read. Errors: "agent connection needs an id", "connect through
// VORN_SVC_COLLAB_FD", "connect to typed endpoint at {path}", "start typed
// collaboration client", each with its cause.
vorn::Result<RoomSession> connect_and_join(SessionConfig config, const vorn::EnvLookup& env,
                                           vorn::Clock& clock);

// Joins on an already started manager (steps after the transport; used by tests too).
vorn::Result<RoomSession> join(SessionConfig config, CollaborationManager manager,
                               vorn::Clock& clock, const vorn::EnvLookup& env);

}  // namespace vorn_agent
