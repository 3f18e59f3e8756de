/*
 * Chooses the socket the agent talks over: an endpoint in the configuration wins over the
 * descriptor number inherited through the environment. The name is checked before either is tried,
 * so a nameless configuration neither connects nor takes over the inherited descriptor.
 */
#include "apps/agent/src/session.h"

#include <utility>

#include "apps/agent/src/transport.h"

namespace vorn_agent {

vorn::Result<vorn::UniqueFd> open_transport(const SessionConfig& config,
                                            const char* inherited_env) {
  // An endpoint that is present but empty still takes this branch and fails there; there is no
  // fallback to the inherited socket.
  if (config.endpoint) return connect_typed_endpoint(*config.endpoint);
  return adopt_inherited_socket(inherited_env);
}

vorn::Result<RoomSession> connect_and_join(SessionConfig config, const char* inherited_env) {
  if (config.name.empty()) return vorn::Error("agent connection needs an id");
  auto fd = open_transport(config, inherited_env);
  if (!fd.ok()) return fd.take_error();
  // The room protocol client is not part of this build yet.
  return vorn::Error("start typed collaboration client",
                     vorn::Error("the room protocol is not available in this build"));
}

}  // namespace vorn_agent
