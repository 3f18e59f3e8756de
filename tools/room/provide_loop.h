// The event loop of `vorn-room provide`: carries a Provider's messages over a
// joined collaboration connection until it is told to stop.
#pragma once

#include <atomic>
#include <chrono>
#include <optional>

#include "host/common/clock.h"
#include "host/common/error.h"
#include "host/ui/collaboration.h"
#include "tools/room/provider.h"

namespace vorn_room {

struct ProvideLimits {
  // Stop after this long without an invocation once no answer is waiting to be sent.
  std::optional<std::chrono::milliseconds> exit_after_idle;
};

// Publishes the provider's actions, then answers the room until `stop` is set, the
// idle limit passes (success) or the connection fails (its error). Invocation lines
// go to standard output, each flushed at once. `clock` must be the provider's.
vorn::Status run_provider(vorn_ui::collaboration::CollaborationManager& mgr, Provider& provider,
                          ProvideLimits limits, const std::atomic<bool>& stop,
                          const vorn::Clock& clock);

}  // namespace vorn_room
