// The event loop of `vorn-room host --chat` (declared in chat_host.h); it lives
// beside main.cc because it needs the collaboration connection.
#include <poll.h>

#include <iostream>

#include "host/common/log.h"
#include "tools/room/chat_host.h"

namespace vorn_room {
namespace {

constexpr char kTarget[] = "vorn_room";

}  // namespace

// Runs until stop is set, the idle limit passes or the connection fails. A failed announcement
// returns at once, while later failures leave the loop through outcome and still reach the final
// flush.
vorn::Status run_chat_host(vorn_ui::collaboration::CollaborationManager& mgr, ChatHost& host,
                           ChatHostLimits limits, const std::atomic<bool>& stop,
                           const vorn::Clock& clock) {
  auto send_all = [&](std::vector<Outgoing> out) -> vorn::Status {
    for (Outgoing& o : out) {
      VORN_TRY(o.to ? mgr.send_to_route(*o.to, std::move(o.message))
                    : mgr.send(std::move(o.message)));
    }
    return {};
  };
  VORN_TRY(send_all(host.on_join()));
  vorn::log::info(kTarget, "hosting the chat",
                  {{"room", mgr.route().room_id}, {"name", mgr.participant_id()}});
  // Idle time counts from here, so a room that sends no update at all still reaches the limit.
  auto last_update = clock.now();
  vorn::Status outcome;
  while (!stop) {
    auto events = mgr.poll();
    if (!events.ok()) {
      outcome = events.take_error();
      break;
    }
    std::vector<Outgoing> out;
    for (const auto& event : *events) {
      if (const auto* m = event.document_mutation()) {
        // Set before the merge, so an update for another route or one that fails also postpones
        // the idle exit. Snapshot requests do not.
        last_update = clock.now();
        auto lines = host.on_mutation(*m, out);
        if (!lines.ok()) {
          vorn::log::warn(kTarget, "ignored a chat update that does not apply",
                          {{"error", lines.error().chain()}, {"sender", m->sender}});
          continue;
        }
        for (const std::string& line : *lines) std::cout << line << std::endl;
      } else if (const auto* r = event.get<vorn_wire::SnapshotRequest>()) {
        if (auto answer = host.on_snapshot_request(*r)) out.push_back(std::move(*answer));
      }
    }
    // Replies collected from the whole batch are sent here, after its last event.
    if (outcome = send_all(std::move(out)); !outcome.ok()) break;
    if (limits.exit_after_idle && clock.now() - last_update >= *limits.exit_after_idle) break;
    // The wait ends after 20 ms even in a silent room, so stop and the idle limit are looked at
    // again.
    pollfd p{mgr.fd(), POLLIN, 0};
    ::poll(&p, 1, 20);
  }
  (void)mgr.flush_for(std::chrono::milliseconds(1000));
  return outcome;
}

}  // namespace vorn_room
