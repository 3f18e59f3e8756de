// Opening the byte stream to the room's broker: either a Unix stream socket
// connected to an explicit path (--endpoint), or the already-connected socket the
// desktop session hands down as a descriptor number in VORN_SVC_COLLAB_FD.
// The returned descriptor is owned by the caller and marked close-on-exec.
#pragma once

#include <string>

#include "host/common/error.h"
#include "host/common/fd.h"

namespace vorn_agent {

inline constexpr const char* kCollabFdVariable = "VORN_SVC_COLLAB_FD";

// Errors: "connect to typed endpoint at {path}" with the system error as cause.
vorn::Result<vorn::UniqueFd> connect_typed_endpoint(const std::string& path);

// `env_value` is the variable's value, or null when it is unset. Errors:
// "connect through VORN_SVC_COLLAB_FD" with a cause saying what is wrong.
vorn::Result<vorn::UniqueFd> adopt_inherited_socket(const char* env_value);

}  // namespace vorn_agent
