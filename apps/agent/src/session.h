// The room session: the joined room and everything the modes keep.
//
// connect_and_join() opens the transport the configuration names, starts the
// room protocol on it and joins the room. The session is handed by value to the
// running mode, which owns it until it returns; dropping it closes the connection.
#pragma once

#include "apps/agent/src/config.h"
#include "host/common/error.h"
#include "host/common/fd.h"

namespace vorn_agent {

struct RoomSession {
  SessionConfig config;
  vorn::UniqueFd connection;
};

// The transport: --endpoint when given, else the inherited VORN_SVC_COLLAB_FD
// (`inherited_env` is that variable's value, or null).
vorn::Result<vorn::UniqueFd> open_transport(const SessionConfig& config, const char* inherited_env);

vorn::Result<RoomSession> connect_and_join(SessionConfig config, const char* inherited_env);

}  // namespace vorn_agent
