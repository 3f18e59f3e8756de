/*
 * Publishes a provider's actions once, then repeats one pass: poll the connection, let the
 * provider handle the messages, collect answers now due, print, send, and wait briefly for input.
 * The provider decides what to say and when; this code moves messages and time between it and the
 * connection.
 */
#include "tools/room/provide_loop.h"

#include <poll.h>

#include <algorithm>
#include <iostream>

#include "host/common/log.h"

namespace vorn_room {
namespace {

using vorn_ui::collaboration::CollaborationManager;

constexpr char kTarget[] = "vorn_room";
constexpr std::chrono::milliseconds kPollSlice{20};

vorn::Status handle_events(CollaborationManager& mgr, Provider& provider) {
  VORN_ASSIGN_OR_RETURN(auto events, mgr.poll());
  std::vector<vorn_wire::Message> out;
  std::vector<std::string> lines;
  for (const auto& event : events) provider.on_message(event.message(), out, lines);
  // Ticking after the messages lets an action with a delay of 0 be admitted and finished in one
  // pass, with the admission first in `out`.
  provider.tick(out);
  for (const std::string& line : lines) std::cout << line << std::endl;
  for (auto& message : out) VORN_TRY(mgr.send(std::move(message)));
  return {};
}

bool idle_enough(const Provider& provider, const ProvideLimits& limits, const vorn::Clock& clock) {
  // A hanging invocation has no due time, so it does not hold the exit back.
  return limits.exit_after_idle && !provider.next_due() &&
         clock.now() - provider.last_invocation() >= *limits.exit_after_idle;
}

// Waits for the broker until the next answer falls due, at most one slice.
void wait_for_input(const CollaborationManager& mgr, const Provider& provider,
                    const vorn::Clock& clock) {
  auto wait = kPollSlice;
  if (auto due = provider.next_due()) {
    // Rounded up: with 0.4 ms left, rounding down would give a wait of 0 and a busy loop. An
    // overdue answer gives a negative value, which the clamp raises to 0 because poll treats a
    // negative timeout as endless.
    auto until = std::chrono::ceil<std::chrono::milliseconds>(*due - clock.now());
    wait = std::clamp(until, std::chrono::milliseconds(0), kPollSlice);
  }
  pollfd p{mgr.fd(), POLLIN, 0};
  ::poll(&p, 1, static_cast<int>(wait.count()));
}

}  // namespace

vorn::Status run_provider(CollaborationManager& mgr, Provider& provider, ProvideLimits limits,
                          const std::atomic<bool>& stop, const vorn::Clock& clock) {
  auto published = provider.publish();
  const size_t count = published.actions.size();
  VORN_TRY(mgr.send(std::move(published)));
  vorn::log::info(kTarget, "published the actions",
                  {{"room", mgr.route().room_id},
                   {"name", mgr.participant_id()},
                   {"actions", std::to_string(count)}});
  vorn::Status outcome;
  while (!stop && !idle_enough(provider, limits, clock)) {
    outcome = handle_events(mgr, provider);
    // Leaves the loop instead of returning, so the final flush still runs.
    if (!outcome.ok()) break;
    wait_for_input(mgr, provider, clock);
  }
  (void)mgr.flush_for(std::chrono::milliseconds(1000));
  return outcome;
}

}  // namespace vorn_room
