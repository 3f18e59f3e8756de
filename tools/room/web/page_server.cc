/*
 * Runs the HTTP server behind the room page on an httplib server with a bounded worker pool. A
 * request first passes guard(), which checks host, token and origin, and then reaches its route.
 * Page assets are answered on the worker itself, while edits, undos and images are handed through
 * the RequestChannel to code that runs with the PageSession, and the worker sends back the answer.
 * An event stream keeps its worker for as long as it is open, pulling text from the EventHub.
 * start() must have bound a port before the host list and the URL exist, and stop() closes the
 * streams before it joins the listening thread.
 */
#include "tools/room/web/page_server.h"

#include <httplib.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "host/common/log.h"
#include "tools/room/web/assets.h"
#include "tools/room/web/page_edit.h"

namespace vorn_room::web {
namespace {

constexpr char kTarget[] = "vorn_room::web";
// Nothing loads unless listed here. 'self' for scripts and styles excludes inline ones, so page
// code has to come from /page.js, and connect-src is what lets that script reach /events, /edit
// and /undo.
constexpr char kPolicy[] =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
constexpr auto kAnswerWait = std::chrono::seconds(5);
// Longest wait for events before a stream writes a keep-alive comment.
constexpr auto kKeepAliveEvery = std::chrono::seconds(15);

// httplib's pool with a bound: while every worker is busy and the queue is full, the
// accepting thread waits here, and new connections wait in the kernel's listen queue.
class BoundedPool final : public httplib::TaskQueue {
 public:
  // The threads start in the constructor body, after the members have been initialised, so a
  // worker may lock and wait at once.
  BoundedPool(size_t workers, size_t max_queued) : max_queued_(max_queued) {
    for (size_t i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
  }
  // Blocks the caller while max_queued_ jobs wait. With 16 workers and a queue of 32, 48
  // connections can be held before accepting pauses. Shutdown lifts the bound, so the accepting
  // thread cannot stay stuck here.
  void enqueue(std::function<void()> fn) override {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return jobs_.size() < max_queued_ || shutdown_; });
    jobs_.push_back(std::move(fn));
    ready_.notify_one();
  }
  // The flag is set under the lock so that a worker between testing its condition and going to
  // sleep cannot miss the wake-up. The joins come after the lock is released, because the workers
  // need the mutex to finish.
  void shutdown() override {
    {
      std::lock_guard lock(mutex_);
      shutdown_ = true;
    }
    ready_.notify_all();
    room_.notify_all();
    for (auto& t : threads_) t.join();
  }

 private:
  // After shutdown the workers still drain the queue: the loop returns only once jobs_ is empty.
  void work() {
    for (;;) {
      // Declared inside the loop so that a finished job and what it captured are destroyed before
      // the next wait.
      std::function<void()> fn;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !jobs_.empty() || shutdown_; });
        if (jobs_.empty()) return;
        fn = std::move(jobs_.front());
        jobs_.pop_front();
        room_.notify_one();
      }
      // Runs outside the lock; a job may be a whole event stream, and holding the mutex would stop
      // the other workers and enqueue().
      fn();
    }
  }

  const size_t max_queued_;
  std::mutex mutex_;
  // Workers wait on ready_ and the accepting thread on room_, so each notify_one() wakes the right
  // kind of waiter.
  std::condition_variable ready_, room_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  bool shutdown_ = false;
};

// Edits allowed per second, with a burst: a flood is refused, typing is not.
class RateLimit {
 public:
  // The bucket starts full, so the first burst is allowed at once. The clock is kept by reference
  // and must outlive this object.
  RateLimit(double per_second, double burst, const vorn::Clock& clock)
      : per_second_(per_second), burst_(burst), tokens_(burst), last_(clock.now()), clock_(clock) {}
  // A token bucket refilled on demand from the time since the last call. At 100 per second and a
  // burst of 200, an empty bucket regains one token in 10 ms and is full again after 2 s; the
  // min() keeps a long pause from saving up more.
  bool take() {
    std::lock_guard lock(mutex_);
    const auto now = clock_.now();
    tokens_ = std::min(burst_,
                       tokens_ + per_second_ * std::chrono::duration<double>(now - last_).count());
    // Moved forward on a refusal too. The fraction earned so far stays in tokens_, so 4 ms adds
    // 0.4 once and is not counted again by the next call.
    last_ = now;
    if (tokens_ < 1) return false;
    tokens_ -= 1;
    return true;
  }

 private:
  const double per_second_, burst_;
  double tokens_;
  vorn::Clock::Instant last_;
  const vorn::Clock& clock_;
  std::mutex mutex_;
};

void refuse(httplib::Response& res, int status, std::string_view text) {
  res.status = status;
  nlohmann::json body{{"error", text}};
  res.set_content(body.dump(), "application/json");
}

void answer(httplib::Response& res, const PageAnswer& a) {
  res.status = a.status;
  res.set_content(a.body, a.content_type);
}

}  // namespace

// The route handlers, the pool factory and the listening thread hold pointers to this object, so
// it has to stay at one address until the thread is joined.
struct PageServer::Impl {
  Impl(PageAccess a, EventHub& h, RequestChannel& c, const vorn::Clock& clock, ServerLimits l)
      : access(std::move(a)),
        hub(h),
        channel(c),
        limits(l),
        rate(l.edits_per_second, l.edit_burst, clock) {}

  bool allowed_host(const httplib::Request& req) const {
    return host_allowed(hosts, req.get_header_value("Host"));
  }
  bool same_origin(const std::string& origin) const {
    constexpr std::string_view kScheme = "http://";
    return origin.starts_with(kScheme) && host_allowed(hosts, origin.substr(kScheme.size()));
  }
  bool has_cookie(const httplib::Request& req) const {
    return access.cookie_matches(req.get_header_value("Cookie"));
  }
  httplib::Server::HandlerResponse guard(const httplib::Request& req, httplib::Response& res);
  void routes();
  void serve_page(const httplib::Request& req, httplib::Response& res);
  void serve_events(httplib::Response& res);
  template <typename Parse, typename Run>
  void serve_write(const httplib::Request& req, httplib::Response& res, Parse parse, Run run);

  PageAccess access;
  EventHub& hub;
  RequestChannel& channel;
  ServerLimits limits;
  RateLimit rate;
  httplib::Server server;
  std::thread thread;
  std::vector<std::string> hosts;
  std::string url;
};

// Runs before routing. Handled means the refusal in res is the final response; Unhandled lets the
// request go on to its route.
httplib::Server::HandlerResponse PageServer::Impl::guard(const httplib::Request& req,
                                                         httplib::Response& res) {
  using R = httplib::Server::HandlerResponse;
  if (!allowed_host(req)) {
    refuse(res, 403, "refused: this server does not answer to that host name");
    return R::Handled;
  }
  // A browser attaches cookies by itself, even to requests another site causes, but not a custom
  // header, so a write is judged by the header.
  if (req.method == "POST") {
    if (!access.matches(req.get_header_value(kTokenHeader))) {
      refuse(res, 403, "refused: a write needs the page's token header");
      return R::Handled;
    }
    // A missing Origin is accepted, since clients other than browsers need not send one; the token
    // has already been checked.
    if (req.has_header("Origin") && !same_origin(req.get_header_value("Origin"))) {
      refuse(res, 403, "refused: a write from another site");
      return R::Handled;
    }
    return R::Unhandled;
  }
  // The first visit has no cookie yet. Only the presence of the parameter is tested here;
  // serve_page() compares its value, so the two conditions must stay in step.
  const bool first_visit = req.path == "/" && req.has_param("token");
  if (!first_visit && !has_cookie(req)) {
    refuse(res, 401,
           "refused: this page needs its access token; open the address vorn-room web printed");
    return R::Handled;
  }
  return R::Unhandled;
}

void PageServer::Impl::serve_page(const httplib::Request& req, httplib::Response& res) {
  if (req.has_param("token")) {
    if (!access.matches(req.get_param_value("token"))) {
      refuse(res, 401, "refused: that is not this page's access token");
      return;
    }
    // The token leaves the address bar for the cookie.
    res.set_header("Set-Cookie", access.set_cookie());
    // 303 makes the browser fetch "/" with a new GET, which then carries the cookie and takes the
    // other branch.
    res.set_redirect("/", 303);
    return;
  }
  const Asset* page = find_asset("/index.html");
  std::string html(page->bytes);
  const std::string marker = "{{TOKEN}}";
  // Only the first marker is replaced, so the page can hold the token in one place.
  if (auto at = html.find(marker); at != std::string::npos)
    html.replace(at, marker.size(), access.token());
  res.set_content(html, std::string(page->content_type));
}

// The provider is called again and again until it returns false. Both lambdas share ownership of
// the stream, so it lives until the response is released and the last callback closes it in the
// hub.
void PageServer::Impl::serve_events(httplib::Response& res) {
  std::shared_ptr<EventHub::Stream> stream = hub.open();
  if (!stream) {
    refuse(res, 503, "refused: too many event streams are open");
    return;
  }
  // Asks a reverse proxy that knows this header not to collect the stream into a buffer, which
  // would delay events.
  res.set_header("X-Accel-Buffering", "no");
  res.set_chunked_content_provider(
      "text/event-stream",
      [this, stream, first = true](size_t, httplib::DataSink& sink) mutable {
        // Sent once per connection: tells the browser to reconnect 1000 ms after the stream
        // breaks.
        if (first) {
          first = false;
          static constexpr std::string_view kRetry = "retry: 1000\n\n";
          if (!sink.write(kRetry.data(), kRetry.size())) return false;
        }
        // No value ends the stream. An empty string is turned into a line starting with a colon,
        // which event-stream clients ignore; writing it also brings a departed client to light, as
        // the write fails.
        auto events = hub.next(*stream, kKeepAliveEvery);
        if (!events) return false;
        if (events->empty()) *events = ": keep-alive\n\n";
        return sink.write(events->data(), events->size());
      },
      [this, stream](bool) { hub.close(*stream); });
}

// A write: JSON only, within the rate, read whole by `parse` before the loop runs it.
template <typename Parse, typename Run>
void PageServer::Impl::serve_write(const httplib::Request& req, httplib::Response& res, Parse parse,
                                   Run run) {
  // A prefix test, so "application/json; charset=utf-8" passes too. An HTML form cannot send this
  // type.
  if (req.get_header_value("Content-Type").rfind("application/json", 0) != 0) {
    refuse(res, 415, "refused: a write is a JSON body (application/json)");
    return;
  }
  // Taken before parsing, so malformed bodies use up tokens as well, and /edit and /undo draw on
  // the same bucket.
  if (!rate.take()) {
    refuse(res, 429, "refused: too many edits at once; slow down");
    return;
  }
  auto request = parse(req.body);
  if (!request.ok()) {
    refuse(res, 400, "refused: " + request.error().message());
    return;
  }
  // The job owns its request and refers to nothing on this stack, because the wait for the answer
  // is limited by kAnswerWait.
  answer(res, channel.submit(
                  [request = std::move(*request), run](PageSession& session, SessionOutput& out) {
                    return run(session, request, out);
                  },
                  kAnswerWait));
}

void PageServer::Impl::routes() {
  server.set_pre_routing_handler(
      [this](const httplib::Request& req, httplib::Response& res) { return guard(req, res); });
  server.Get("/",
             [this](const httplib::Request& req, httplib::Response& res) { serve_page(req, res); });
  for (const char* path : {"/page.js", "/page.css"}) {
    // Captures the pointer by value; it points to a string literal, so it stays valid after the
    // loop.
    server.Get(path, [path](const httplib::Request&, httplib::Response& res) {
      const Asset* asset = find_asset(path);
      res.set_content(std::string(asset->bytes), std::string(asset->content_type));
    });
  }
  server.Get("/events",
             [this](const httplib::Request&, httplib::Response& res) { serve_events(res); });
  // The pattern admits exactly 64 lower-case hex digits. The image is read through the channel
  // because it comes from the session's document, which edits change.
  server.Get(
      R"(/blob/([0-9a-f]{64}))", [this](const httplib::Request& req, httplib::Response& res) {
        std::string hash = req.matches[1];
        answer(res, channel.submit(
                        [hash](PageSession& session, SessionOutput&) {
                          auto image = session.image(hash);
                          if (!image) return PageAnswer{404, "{\"error\":\"no such image\"}"};
                          return PageAnswer{200, std::move(image->first), std::move(image->second)};
                        },
                        kAnswerWait));
      });
  server.Post("/edit", [this](const httplib::Request& req, httplib::Response& res) {
    serve_write(req, res, parse_page_request,
                [](PageSession& session, const PageRequest& request, SessionOutput& out) {
                  return session.on_request(request, out);
                });
  });
  server.Post("/undo", [this](const httplib::Request& req, httplib::Response& res) {
    serve_write(req, res, parse_undo_request,
                [](PageSession& session, const UndoRequest& request, SessionOutput& out) {
                  return session.on_undo(request, out);
                });
  });
}

PageServer::PageServer(PageAccess access, EventHub& hub, RequestChannel& channel,
                       const vorn::Clock& clock, ServerLimits limits)
    : impl_(std::make_unique<Impl>(std::move(access), hub, channel, clock, limits)) {
  Impl& i = *impl_;
  // httplib calls this when it starts to listen and then owns the pool, so the limits are read at
  // that point.
  i.server.new_task_queue = [&i] {
    return new BoundedPool(i.limits.workers, i.limits.queued_connections);
  };
  i.server.set_payload_max_length(kMaxRequestBytes);
  // A response's header and body go out as separate writes: without this, each small
  // answer (the page, its script, an edit's answer) waits on the client's delayed ACK.
  i.server.set_tcp_nodelay(true);
  // These bound how long a slow or idle client can occupy a worker.
  i.server.set_read_timeout(5, 0);
  i.server.set_write_timeout(5, 0);
  i.server.set_keep_alive_timeout(5);
  // Set as defaults so that refusals carry them too. "no-store" matters because the page body
  // contains the token.
  i.server.set_default_headers({{"Content-Security-Policy", kPolicy},
                                {"X-Content-Type-Options", "nosniff"},
                                {"Referrer-Policy", "no-referrer"},
                                {"X-Frame-Options", "DENY"},
                                {"Cache-Control", "no-store"}});
  i.routes();
}

PageServer::~PageServer() { stop(); }

// Binding comes first because the allowed hosts and the URL need the real port. Both are written
// before the thread starts, so handlers can read them without a lock.
vorn::Result<int> PageServer::start(const ListenAddress& address) {
  Impl& i = *impl_;
  int port = address.port;
  if (port == 0) {
    port = i.server.bind_to_any_port(address.host);
    if (port < 0)
      return vorn::Error("cannot listen on " + url_host(address.host) + ": no free port");
  } else if (!i.server.bind_to_port(address.host, port)) {
    return vorn::Error("cannot listen on " + url_host(address.host) + ":" + std::to_string(port) +
                       " (in use, or not an address of this machine)");
  }
  i.hosts = allowed_hosts(address.host, port);
  const std::string base = "http://" + url_host(address.host) + ":" + std::to_string(port);
  i.url = base + "/?token=" + i.access.token();
  i.thread = std::thread([&i] {
    if (!i.server.listen_after_bind()) {
      vorn::log::warn(kTarget, "the page server stopped listening", {});
    }
  });
  return port;
}

// Does nothing before a successful start() or on a second call, so the destructor can call it
// again. The streams are closed first: listening ends only after the pool has joined its workers,
// and one waiting in a stream would hold that up.
void PageServer::stop() {
  if (!impl_ || !impl_->thread.joinable()) return;
  impl_->hub.close_all();
  impl_->server.stop();
  impl_->thread.join();
}

// Empty until start() has succeeded.
std::string PageServer::url() const { return impl_->url; }

}  // namespace vorn_room::web
