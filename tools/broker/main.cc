// vorn-broker: the room broker for one desktop session.
//
//   vorn-broker --socket PATH
//
// Serves participants on the Unix socket at PATH until SIGINT or SIGTERM.
#include <signal.h>
#include <sys/signalfd.h>

#include <CLI/CLI.hpp>
#include <iostream>

#include "host/common/cli_usage.h"
#include "host/common/log.h"
#include "host/common/version.h"
#include "host/wire/connection.h"
#include "tools/broker/server.h"

int main(int argc, char** argv) {
  CLI::App app{"vorn-broker: routes a desktop session's room traffic between participants"};
  vorn_broker::ServerOptions options;
  app.add_option("--socket", options.socket_path, "Unix socket to serve")
      ->option_text("PATH")
      ->required()
      ->check(CLI::Validator(
          [](std::string& v) { return v.empty() ? std::string("must not be empty") : ""; }, "",
          "NOT_EMPTY"));
  app.set_version_flag("--version", std::string("vorn-broker ") + vorn::kVersion,
                       "Print the version");
  // Unknown arguments are looked for before CLI11 parses, so they get this message and exit status
  // 2 even when --socket is missing too.
  if (auto unknown =
          vorn::cli::unknown_argument(app, std::vector<std::string>(argv + 1, argv + argc))) {
    std::cerr << "Error: " << *unknown << "\n";
    return 2;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 raises --help and --version as exceptions as well; exit() prints them and returns 0.
    // Its various nonzero codes for real mistakes are folded into 2.
    return app.exit(e) == 0 ? 0 : 2;
  }
  vorn::log::install(vorn::log::filter_from_env());

  // Signals arrive as readable events on the loop, so shutdown is an ordinary exit.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // A signalfd delivers only blocked signals: left unblocked, SIGINT or SIGTERM would end the
  // process by default action before the loop could read it.
  sigprocmask(SIG_BLOCK, &stop_signals, nullptr);
  // Writing to a socket whose peer has closed then fails with EPIPE instead of killing the broker.
  signal(SIGPIPE, SIG_IGN);
  vorn::UniqueFd stop_fd(signalfd(-1, &stop_signals, SFD_CLOEXEC));
  if (!stop_fd.valid()) {
    std::cerr << "Error: cannot watch for stop signals\n";
    return 1;
  }

  auto server = vorn_broker::Server::listen(options);
  if (!server.ok()) {
    std::cerr << "Error: " << server.error().detailed() << "\n";
    return 1;
  }
  // The descriptor stays owned here and outlives the run; the loop just borrows it.
  auto served = server->run(stop_fd.get());
  if (!served.ok()) {
    std::cerr << "Error: " << served.error().detailed() << "\n";
    return 1;
  }
  return 0;
}
