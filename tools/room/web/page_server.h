// The room page's HTTP side: serves the page, its event stream, document images and
// the edit requests, and refuses everything that does not prove it may.
//
// Every request must carry an allowed Host (access.h) and the token: in the address of
// the first visit, which answers with the cookie and a redirect to "/", then as the
// cookie; writes (POST /edit and /undo, JSON only) also in kTokenHeader, and with an Origin, if
// any, of this address. Every response carries a Content-Security-Policy without
// inline script, and no referrer. Bounded: request bodies (kMaxRequestBytes), the
// worker threads and the connections queued for them (the rest wait in the kernel's
// listen queue), the event streams (EventHub) and the rate of edits.
//
// Routes: GET / (the page), /page.js, /page.css, /events (server-sent events),
// /blob/HASH (an image of the document); POST /edit and POST /undo (page_edit.h).
//
// Thread-safe as described for its parts; start() binds and serves on a thread of its
// own until stop().
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/common/clock.h"
#include "host/common/error.h"
#include "tools/room/web/access.h"
#include "tools/room/web/event_hub.h"
#include "tools/room/web/request_channel.h"

namespace vorn_room::web {

struct ServerLimits {
  size_t workers = 16;
  size_t queued_connections = 32;
  size_t max_streams = 8;
  size_t queued_requests = 64;
  double edits_per_second = 100;  // sustained, per page server
  double edit_burst = 200;
};

class PageServer {
 public:
  PageServer(PageAccess access, EventHub& hub, RequestChannel& channel, const vorn::Clock& clock,
             ServerLimits limits = {});
  ~PageServer();

  // Binds `address` (PORT 0: a free one) and serves on a thread; the bound port.
  vorn::Result<int> start(const ListenAddress& address);
  void stop();

  // The address to open, token included.
  std::string url() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorn_room::web
