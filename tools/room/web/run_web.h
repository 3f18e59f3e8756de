// `vorn-room web`: the room loop of the page's participant. It joins the page server
// (page_server.h) to the room: room events and page requests reach the session one at
// a time on this thread, and what the session produces goes to the room and to every
// open event stream.
#pragma once

#include <atomic>
#include <ostream>

#include "host/common/clock.h"
#include "host/common/error.h"
#include "host/ui/collaboration.h"
#include "tools/room/web/access.h"
#include "tools/room/web/page_session.h"

namespace vorn_room::web {

// Serves `session` at `listen` through the joined `mgr` until `stop` is set or the
// room connection fails. Prints the address to open (token included) as one line on
// `out` once it listens. A listening address that is not a loopback one is served
// only because it was asked for, with a warning.
vorn::Status run_web(vorn_ui::collaboration::CollaborationManager& mgr, PageSession session,
                     const ListenAddress& listen, const std::atomic<bool>& stop,
                     const vorn::Clock& clock, std::ostream& out);

}  // namespace vorn_room::web
