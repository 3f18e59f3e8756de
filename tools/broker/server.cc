#include "tools/broker/server.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "host/common/log.h"
#include "host/wire/codec.h"
#include "host/wire/connection.h"
#include "tools/broker/router.h"

namespace vorn_broker {
namespace {

using vorn::UniqueFd;
using vorn_wire::Connection;

constexpr const char* kTarget = "vorn_broker";
constexpr uint64_t kListenTag = 0;
constexpr uint64_t kStopTag = 1;
constexpr uint64_t kFirstConn = 2;
// How often running time limits are checked.
constexpr int kTickMs = 50;

vorn::Error os_error(const std::string& what) {
  return vorn::Error(what, vorn::Error(std::strerror(errno)));
}

vorn::Status ensure_directory(const std::filesystem::path& dir) {
  if (dir.empty()) return {};
  std::error_code ec;
  if (std::filesystem::exists(dir, ec)) return {};
  VORN_TRY(ensure_directory(dir.parent_path()));
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return os_error("create the directory " + dir.string());
  }
  return {};
}

// The socket itself is 0600, but whoever may write to its directory can replace it.
void warn_if_shared(const std::filesystem::path& dir) {
  struct stat st {};
  if (::stat(dir.empty() ? "." : dir.c_str(), &st) != 0) return;
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0) return;
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  vorn::log::warn(kTarget, "the socket directory is writable by other users",
                  {{"directory", dir.string()}, {"mode", mode}});
}

// Removes a leftover socket file; refuses when a broker still answers there.
vorn::Status clear_stale_socket(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {};
  if (!S_ISSOCK(st.st_mode)) return vorn::Error(path + " exists and is not a socket");
  if (vorn_wire::connect_unix(path).ok()) {
    return vorn::Error("another broker is already serving " + path);
  }
  if (::unlink(path.c_str()) != 0) return os_error("remove the stale socket " + path);
  return {};
}

}  // namespace

struct Server::Impl {
  using Instant = vorn::Clock::Instant;

  struct Peer {
    Connection conn;
    Instant connected;
    Instant last_input;                      // when bytes of an unfinished frame last came
    std::optional<Instant> over_soft_since;  // output backlog over the soft bound
    bool held = false;                       // not read: its own backlog is over the soft bound
    bool starved = false;                    // not read: the input budget is spent
    size_t counted_input = 0;                // its buffered bytes, as counted in `input_bytes`
  };

  ServerOptions options;
  vorn::SystemClock system_clock;
  vorn::Clock* clock = &system_clock;
  UniqueFd listen_fd;
  UniqueFd epoll_fd;
  std::unordered_map<ConnId, Peer> peers;
  Router router;
  ConnId next_conn = kFirstConn;
  size_t input_bytes = 0;  // unfinished frames of all connections
  std::unordered_set<ConnId> starved;
  std::optional<Instant> accept_paused_until;
  bool refusing = false;    // a burst of connections over the cap is going on
  bool out_of_fds = false;  // a burst of descriptor exhaustion is going on

  ~Impl() {
    peers.clear();
    if (listen_fd.valid()) ::unlink(options.socket_path.c_str());
  }

  vorn::Status watch(int fd, uint64_t tag, uint32_t events, int op = EPOLL_CTL_ADD) {
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = tag;
    if (::epoll_ctl(epoll_fd.get(), op, fd, &ev) != 0) return os_error("watch a descriptor");
    return {};
  }

  void update_events(ConnId id, const Peer& peer) {
    uint32_t events = peer.held || peer.starved ? 0u : uint32_t{EPOLLIN};
    if (peer.conn.pending_output() > 0) events |= EPOLLOUT;
    (void)watch(peer.conn.fd(), id, events, EPOLL_CTL_MOD);
  }

  // ---- Accepting

  void pause_accepting() {
    if (!out_of_fds) {
      vorn::log::warn(kTarget, "out of file descriptors; accepting pauses",
                      {{"error", std::strerror(errno)},
                       {"pause_ms", std::to_string(options.accept_pause.count())}});
      out_of_fds = true;
    }
    accept_paused_until = clock->now() + options.accept_pause;
    (void)watch(listen_fd.get(), kListenTag, 0, EPOLL_CTL_MOD);
  }

  void accept_all() {
    while (true) {
      int fd = ::accept4(listen_fd.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return;
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          pause_accepting();
          return;
        }
        vorn::log::warn(kTarget, "accept failed", {{"error", std::strerror(errno)}});
        return;
      }
      out_of_fds = false;
      if (peers.size() >= options.max_connections) {
        // Closed at once, so the caller learns now rather than waiting in the backlog.
        ::close(fd);
        if (!refusing) {
          vorn::log::warn(kTarget, "refusing connections: the broker serves its maximum",
                          {{"limit", std::to_string(options.max_connections)}});
          refusing = true;
        }
        continue;
      }
      refusing = false;
      auto conn = Connection::adopt(UniqueFd(fd), options.max_frame_bytes);
      if (!conn.ok()) continue;
      const ConnId id = next_conn++;
      if (!watch(conn->fd(), id, EPOLLIN).ok()) continue;
      const Instant now = clock->now();
      peers.emplace(id, Peer{std::move(*conn), now, now, std::nullopt});
      router.connected(id);
    }
  }

  // ---- Input

  // What `peer` may read now: the read budget while the input budget lasts; past it a
  // small read from the reserve for a connection with nothing unfinished; else none.
  size_t allowance(const Peer& peer) const {
    if (input_bytes < options.max_buffered_input) return options.read_budget;
    if (peer.conn.buffered_input() == 0 &&
        input_bytes < options.max_buffered_input + limits::kInputReserve) {
      return std::min(options.read_budget, limits::kReserveRead);
    }
    return 0;
  }

  void count_input(Peer& peer) {
    const size_t now_buffered = peer.conn.buffered_input();
    input_bytes = input_bytes + now_buffered - peer.counted_input;
    peer.counted_input = now_buffered;
  }

  // Lets the connections waiting for the input budget read again once it has room.
  void wake_starved() {
    if (starved.empty() || input_bytes >= options.max_buffered_input) return;
    const Instant now = clock->now();
    for (ConnId id : std::exchange(starved, {})) {
      auto it = peers.find(id);
      if (it == peers.end()) continue;
      it->second.starved = false;
      it->second.last_input = now;  // the wait was not its doing
      update_events(id, it->second);
    }
  }

  enum class Mode { kServe, kBuffered, kDrain };

  // Reads (unless kBuffered) and routes one connection's frames; returns the reason to
  // drop it, if any. kDrain reads past the input budget and the connection's own backlog:
  // the connection is leaving, and what it sent must still reach the room.
  std::optional<std::string> serve_input(ConnId id, Peer& peer, Outbox& out, Mode mode) {
    auto state = Connection::ReadState::kOpen;
    if (mode != Mode::kBuffered) {
      const size_t allowed = mode == Mode::kDrain ? options.read_budget : allowance(peer);
      if (allowed == 0) {
        peer.starved = true;
        starved.insert(id);
        update_events(id, peer);
        return std::nullopt;
      }
      const size_t before = peer.conn.buffered_input();
      auto read = peer.conn.read_available(allowed);
      if (!read.ok()) return read.error().chain();
      state = *read;
      if (peer.conn.buffered_input() != before) peer.last_input = clock->now();
    }
    size_t queued_for_self = 0;
    size_t scanned = out.sends.size();
    while (true) {
      if (mode != Mode::kDrain &&
          peer.conn.pending_output() + queued_for_self > options.soft_pending_output) {
        // Its answers wait; so do its further requests, in its socket. Until it
        // catches up it counts as over the soft bound.
        peer.held = true;
        if (!peer.over_soft_since) peer.over_soft_since = clock->now();
        update_events(id, peer);
        break;
      }
      auto frame = peer.conn.next_frame();
      if (!frame.ok()) return frame.error().chain();
      if (!*frame) break;
      if (auto reason = route_frame(id, **frame, out)) return reason;
      if (!out.drops.empty() && out.drops.back().first == id) break;
      for (; scanned < out.sends.size(); ++scanned) {
        if (out.sends[scanned].to == id) queued_for_self += out.sends[scanned].frame->size();
      }
    }
    count_input(peer);
    wake_starved();
    if (state == Connection::ReadState::kClosed) {
      return peer.conn.buffered_input() ? "disconnected in the middle of a message"
                                        : "disconnected";
    }
    return std::nullopt;
  }

  // Document traffic, the bulk of it, is relayed from the frame in place; the rest is
  // decoded first.
  std::optional<std::string> route_frame(ConnId id, const vorn_wire::Frame& frame, Outbox& out) {
    auto doc = read_document(frame);
    if (!doc.ok()) return doc.error().chain();
    if (*doc) {
      router.handle_document(id, **doc, out);
      return std::nullopt;
    }
    auto message = vorn_wire::decode(frame);
    if (!message.ok()) return message.error().chain();
    router.handle(id, std::move(*message), out);
    return std::nullopt;
  }

  // A participant that can no longer be written to has left or is leaving, but what it
  // sent before is still in its socket: route all of it, up to the end of the stream,
  // before the departure is handled. A peer that keeps sending is read until it pauses,
  // and at most as much as the room may hold back for one participant.
  void drain(ConnId id, Peer& peer, Outbox& out) {
    const size_t rounds =
        std::max<size_t>(1, options.max_pending_output / std::max<size_t>(1, options.read_budget));
    for (size_t i = 0; i < rounds; ++i) {
      if (serve_input(id, peer, out, Mode::kDrain)) return;
      if (!out.drops.empty() && out.drops.back().first == id) return;
    }
  }

  void drop(ConnId id, const std::string& reason, Outbox& out) {
    auto it = peers.find(id);
    if (it == peers.end()) return;
    ::epoll_ctl(epoll_fd.get(), EPOLL_CTL_DEL, it->second.conn.fd(), nullptr);
    input_bytes -= it->second.counted_input;
    peers.erase(it);
    starved.erase(id);
    router.disconnected(id, reason, out);
    wake_starved();
  }

  // ---- Output

  // Queues the outbox, writes what the sockets take and drops whoever must go; dropping
  // can produce further messages, hence the loop.
  void deliver(Outbox& out) {
    while (!out.sends.empty() || !out.drops.empty()) {
      Outbox next;
      for (auto& [id, reason] : out.drops) drop(id, reason, next);
      std::vector<ConnId> touched;
      for (auto& send : out.sends) {
        auto it = peers.find(send.to);
        if (it == peers.end()) continue;
        if (it->second.conn.pending_output() == 0) touched.push_back(send.to);
        it->second.conn.queue(std::move(send.frame), send.replaces);
      }
      for (ConnId id : touched) flush(id, next);
      for (auto& send : out.sends) check_backlog(send.to, next);
      out = std::move(next);
    }
  }

  // Drops a participant whose backlog is over the hard bound; times one over the soft.
  bool check_backlog(ConnId id, Outbox& out) {
    auto it = peers.find(id);
    if (it == peers.end()) return false;
    Peer& peer = it->second;
    const size_t pending = peer.conn.pending_output();
    if (pending > options.max_pending_output) {
      out.drops.push_back({id, "does not read what the room sends (" + std::to_string(pending) +
                                   " bytes waiting)"});
      return false;
    }
    if (pending <= options.soft_pending_output && !peer.held) {
      peer.over_soft_since.reset();
    } else if (!peer.over_soft_since) {
      peer.over_soft_since = clock->now();
    }
    return true;
  }

  void flush(ConnId id, Outbox& out) {
    auto it = peers.find(id);
    if (it == peers.end()) return;
    Peer& peer = it->second;
    auto done = peer.conn.flush();
    if (!done.ok()) {
      drain(id, peer, out);
      out.drops.push_back({id, done.error().chain()});
      return;
    }
    if (!check_backlog(id, out)) return;
    if (peer.held && peer.conn.pending_output() <= options.soft_pending_output / 2) {
      // Caught up: its waiting requests are served, then its socket is read again.
      peer.held = false;
      peer.over_soft_since.reset();
      if (auto reason = serve_input(id, peer, out, Mode::kBuffered)) {
        out.drops.push_back({id, *reason});
        return;
      }
    }
    update_events(id, peer);
  }

  // ---- Time limits

  // Drops whoever has overrun a time limit and resumes accepting after a pause; true
  // while some limit is still running (the loop then wakes up to check again).
  bool check_deadlines(Outbox& out) {
    const Instant now = clock->now();
    bool running = false;
    if (accept_paused_until) {
      if (now >= *accept_paused_until) {
        accept_paused_until.reset();
        (void)watch(listen_fd.get(), kListenTag, EPOLLIN, EPOLL_CTL_MOD);
      } else {
        running = true;
      }
    }
    for (auto& [id, peer] : peers) {
      if (!router.greeted(id)) {
        if (now - peer.connected >= options.hello_timeout) {
          out.drops.push_back({id, "said no hello in time"});
          continue;
        }
        running = true;
      }
      if (peer.conn.buffered_input() > 0 && !peer.starved) {
        if (now - peer.last_input >= options.frame_stall) {
          out.drops.push_back({id, "sent part of a message and then nothing"});
          continue;
        }
        running = true;
      }
      if (peer.over_soft_since) {
        if (now - *peer.over_soft_since >= options.stuck_after) {
          out.drops.push_back({id, "does not read what the room sends"});
          continue;
        }
        running = true;
      }
    }
    return running;
  }
};

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Server::Server(Server&&) noexcept = default;
Server& Server::operator=(Server&&) noexcept = default;
Server::~Server() = default;

vorn::Result<Server> Server::listen(ServerOptions options) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string& path = options.socket_path;
  if (path.empty() || path.size() >= sizeof(addr.sun_path)) {
    return vorn::Error("the socket path is empty or too long: " + path);
  }
  std::memcpy(addr.sun_path, path.data(), path.size());
  const std::filesystem::path dir = std::filesystem::path(path).parent_path();
  std::error_code ec;
  if (dir.empty() || std::filesystem::exists(dir, ec)) warn_if_shared(dir);
  VORN_TRY(ensure_directory(dir));
  VORN_TRY(clear_stale_socket(path));

  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  if (impl->options.clock) impl->clock = impl->options.clock;
  impl->listen_fd = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!impl->listen_fd.valid()) return os_error("create the socket");
  // Only the owner may connect: the socket is created 0600, not chmod-ed afterwards.
  const mode_t old_mask = ::umask(0177);
  const int rc = ::bind(impl->listen_fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  ::umask(old_mask);
  if (rc != 0) {
    impl->listen_fd.reset();
    return os_error("bind " + path);
  }
  if (::listen(impl->listen_fd.get(), 128) != 0) return os_error("listen on " + path);
  impl->epoll_fd = UniqueFd(::epoll_create1(EPOLL_CLOEXEC));
  if (!impl->epoll_fd.valid()) return os_error("create the event loop");
  VORN_TRY(impl->watch(impl->listen_fd.get(), kListenTag, EPOLLIN));
  return Server(std::move(impl));
}

vorn::Status Server::run(int stop_fd) {
  Impl& s = *impl_;
  VORN_TRY(s.watch(stop_fd, kStopTag, EPOLLIN));
  vorn::log::info(kTarget, "serving the room", {{"socket", s.options.socket_path}});
  epoll_event events[128];
  bool timers = false;
  while (true) {
    const int timeout_ms = timers ? kTickMs : -1;
    int n = ::epoll_wait(s.epoll_fd.get(), events, 128, timeout_ms);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error("wait for events");
    }
    Outbox out;
    for (int i = 0; i < n; ++i) {
      const uint64_t tag = events[i].data.u64;
      if (tag == kStopTag) {
        vorn::log::info(kTarget, "stopping", {{"participants", std::to_string(s.peers.size())}});
        return {};
      }
      if (tag == kListenTag) {
        s.accept_all();
        continue;
      }
      auto it = s.peers.find(tag);
      if (it == s.peers.end()) continue;
      const uint32_t ev = events[i].events;
      if (ev & EPOLLOUT) s.flush(tag, out);
      it = s.peers.find(tag);
      if (it == s.peers.end()) {
        s.deliver(out);
        continue;
      }
      // A hung-up socket is reported whatever it is watched for: read it to its end.
      const bool hangup = ev & (EPOLLHUP | EPOLLERR);
      if ((ev & EPOLLIN) || hangup) {
        const auto mode = hangup ? Impl::Mode::kDrain : Impl::Mode::kServe;
        if (auto reason = s.serve_input(tag, it->second, out, mode)) {
          out.drops.push_back({tag, *reason});
        }
      }
      s.deliver(out);
    }
    timers = s.check_deadlines(out);
    s.deliver(out);
  }
}

}  // namespace vorn_broker
