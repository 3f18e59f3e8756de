// Process start-up: logging, the command line, the configuration, joining the
// room, and the choice of mode. Returns the process exit status:
// 0 when the mode ended normally, 1 when the mode or the connection failed,
// 2 on a usage error.
#pragma once

#include <string>
#include <vector>

#include "host/common/env.h"

namespace vorn_agent {

// `env` is the process environment, or what a test gives.
int run_agent(const std::vector<std::string>& args, const vorn::EnvLookup& env);

}  // namespace vorn_agent
