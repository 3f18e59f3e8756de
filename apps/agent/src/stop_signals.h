// Stopping on SIGTERM and SIGINT: the first one sets a flag that the running mode reads
// between steps (it finishes what is in flight and leaves cleanly); the handler is then
// gone, so a second signal ends the process at once, as the signal's default does.
//
// A process has one set of signal dispositions, so there is one flag per process.
#pragma once

#include <atomic>

namespace vorn_agent {

// Installs the handlers (again, after a signal) and answers the flag they set.
const std::atomic<bool>& install_stop_signals();

}  // namespace vorn_agent
