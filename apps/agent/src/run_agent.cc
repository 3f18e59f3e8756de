/*
 * Runs the agent from start-up to exit status. Arguments become a Cli, then a session
 * configuration, then a joined session that one of the two modes consumes. A failed connection or
 * mode prints its error to stderr and gives 1, while an early exit from the command line carries
 * its own text and status.
 */
#include "apps/agent/src/run_agent.h"

#include <iostream>
#include <utility>
#include <variant>

#include "apps/agent/src/modes.h"
#include "apps/agent/src/room/session.h"
#include "apps/agent/src/startup/cli.h"
#include "apps/agent/src/startup/config.h"
#include "apps/agent/src/startup/transport.h"
#include "apps/agent/src/stop_signals.h"
#include "host/common/log.h"

namespace vorn_agent {
namespace {

int fail(const vorn::Error& error) {
  std::cerr << "Error: " << error.detailed() << std::endl;
  return 1;
}

}  // namespace

int run_agent(const std::vector<std::string>& args, const vorn::EnvLookup& env) {
  // Logging comes first so that everything after it can log; usage errors are not logged.
  if (!vorn::log::install(vorn::log::filter_from_env("VORN_LOG", env))) {
    std::cerr << "Unable to install global subscriber" << std::endl;
    return 1;
  }
  auto parsed = parse_command_line(args);
  if (auto* exit = std::get_if<CliExit>(&parsed)) {
    std::cout << exit->stdout_text << std::flush;
    std::cerr << exit->stderr_text << std::flush;
    return exit->status;
  }
  const Cli& cli = std::get<Cli>(parsed);
  SessionConfig config = build_session_config(cli, build_permission_context(cli));
  const auto follow_variable = env(kFollowLimitVariable);
  // Overrides the configured follow limit only when the variable yields one; an unset variable is
  // passed as null.
  if (auto follow = follow_limit_from_env(follow_variable ? follow_variable->c_str() : nullptr)) {
    config.invocation.follow = *follow;
  }

  // Declared before session, so it is destroyed after it; the session's wire keeps a pointer to
  // this clock.
  vorn::SystemClock clock;
  auto session = connect_and_join(std::move(config), env, clock);
  if (!session.ok()) return fail(session.error());

  // Stop signals are installed only for watch mode, once the join has succeeded.
  vorn::Status status = cli.task_runs
                            ? run_task_runs(std::move(*session))
                            : run_watch_mode(std::move(*session), &install_stop_signals());
  if (!status.ok()) return fail(status.error());
  return 0;
}

}  // namespace vorn_agent
