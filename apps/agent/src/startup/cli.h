// The command line of vorn-agent: long options only, no positionals.
//
// parse_command_line() turns argv into a Cli or into an exit: help (status 0,
// text on standard output) or a usage error (status 2, the parser's message on
// standard error). It never touches the process: the caller prints and exits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "host/common/uuid.h"

namespace vorn_agent {

struct Cli {
  vorn::Uuid workspace;
  std::optional<std::string> record;
  std::string app = "so.vorn.word-processor";
  std::string name = "Claude";
  std::optional<std::string> endpoint;
  uint64_t pace_ms = 250;
  bool once = false;
  bool task_runs = false;
  bool no_model = false;
  bool confirm = false;
  uint64_t model_timeout_ms = 9000;
  uint64_t await_document_ms = 60000;
  uint64_t settle_ms = 0;
};

// What parsing ended with when it did not produce a Cli.
struct CliExit {
  int status = 0;  // 0 for help, 2 for a usage error
  std::string stdout_text;
  std::string stderr_text;
};

std::variant<Cli, CliExit> parse_command_line(const std::vector<std::string>& args);

}  // namespace vorn_agent
