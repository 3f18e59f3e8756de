/*
 * Runs one loop that feeds a page session from two sources, the room connection and the page's
 * requests, and sends out what it produces. Each turn gathers output in one SessionOutput, then
 * publishes its page events to the hub and sends its room messages through the manager. Since
 * requests are run here and not where they arrive, the session needs no lock.
 */
#include "tools/room/web/run_web.h"

#include <poll.h>

#include "host/common/log.h"
#include "tools/room/web/event_hub.h"
#include "tools/room/web/page_server.h"
#include "tools/room/web/request_channel.h"

namespace vorn_room::web {
namespace {

constexpr char kTarget[] = "vorn_room::web";

// Messages with a route go to that route, the others through plain send. They are moved out as
// they are sent, so after a failure the list must not be sent again.
vorn::Status send_all(vorn_ui::collaboration::CollaborationManager& mgr,
                      std::vector<Outgoing>& out) {
  for (Outgoing& o : out) {
    VORN_TRY(o.to ? mgr.send_to_route(*o.to, std::move(o.message))
                  : mgr.send(std::move(o.message)));
  }
  out.clear();
  return {};
}

}  // namespace

vorn::Status run_web(vorn_ui::collaboration::CollaborationManager& mgr, PageSession session,
                     const ListenAddress& listen, const std::atomic<bool>& stop,
                     const vorn::Clock& clock, std::ostream& out) {
  const ServerLimits limits;
  VORN_ASSIGN_OR_RETURN(RequestChannel channel, RequestChannel::create(limits.queued_requests));
  EventHub hub({limits.max_streams}, [&channel] { channel.wake(); });
  VORN_ASSIGN_OR_RETURN(PageAccess access, PageAccess::random());
  PageServer server(std::move(access), hub, channel, clock, limits);
  VORN_ASSIGN_OR_RETURN(int port, server.start(listen));
  if (!is_loopback(listen.host)) {
    vorn::log::warn(kTarget,
                    "serving the room page beyond this machine, as --listen asked: anyone who "
                    "can reach the address and holds the token can edit the document",
                    {{"address", listen.host}});
  }
  std::vector<Outgoing> room = session.on_join();
  VORN_TRY(send_all(mgr, room));
  vorn::log::info(kTarget, "serving the room page",
                  {{"address", url_host(listen.host) + ":" + std::to_string(port)},
                   {"room", mgr.route().room_id}});
  // std::endl flushes, so a program reading the address through a pipe gets it at once.
  out << server.url() << std::endl;

  vorn::Status outcome;
  while (!stop) {
    // Which descriptor woke the loop is not looked at: both sources are drained every turn. The
    // timeout, 1000 ms with a document and 100 ms without, bounds how long a set `stop` or the
    // next tick can wait.
    pollfd fds[2] = {{mgr.fd(), POLLIN, 0}, {channel.wake_fd(), POLLIN, 0}};
    ::poll(fds, 2, session.has_document() ? 1000 : 100);
    SessionOutput step;
    auto events = mgr.poll();
    if (!events.ok()) {
      outcome = events.take_error();
      break;
    }
    session.on_events(*events, step);
    for (auto& pending : channel.take()) {
      RequestChannel::answer(*pending, pending->work(session, step));
    }
    session.tick(step);
    for (const std::string& event : step.page) hub.publish(event);
    // The reset event is built after this turn's events, requests and tick have been applied.
    for (auto& stream : hub.take_new()) hub.send(*stream, session.reset_event());
    if (outcome = send_all(mgr, step.room); !outcome.ok()) break;
  }
  // Reached on stop and on failure alike. No later turn will take requests, so the channel closes
  // before the server stops. The flush result is dropped, so the caller gets the loop's own
  // outcome.
  channel.close();
  server.stop();
  (void)mgr.flush_for(std::chrono::milliseconds(1000));
  return outcome;
}

}  // namespace vorn_room::web
