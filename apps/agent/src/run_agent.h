// Process start-up: logging, the command line, the configuration, joining the
// room, and the choice of mode. Returns the process exit status:
// 0 when the mode ended normally, 1 when the mode or the connection failed,
// 2 on a usage error.
#pragma once

#include <string>
#include <vector>

namespace vorn_agent {

int run_agent(const std::vector<std::string>& args);

}  // namespace vorn_agent
