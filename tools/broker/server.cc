#include "tools/broker/server.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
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
  using Instant = std::chrono::steady_clock::time_point;

  ServerOptions options;
  UniqueFd listen_fd;
  UniqueFd epoll_fd;
  std::unordered_map<ConnId, Connection> conns;
  Router router;
  ConnId next_conn = kFirstConn;
  // Connections over the soft output limit, since when; and the senders held back for them.
  std::unordered_map<ConnId, Instant> congested;
  std::unordered_set<ConnId> paused;

  ~Impl() {
    conns.clear();
    if (listen_fd.valid()) ::unlink(options.socket_path.c_str());
  }

  vorn::Status watch(int fd, uint64_t tag, uint32_t events, int op = EPOLL_CTL_ADD) {
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = tag;
    if (::epoll_ctl(epoll_fd.get(), op, fd, &ev) != 0) return os_error("watch a descriptor");
    return {};
  }

  void update_events(ConnId id) {
    auto it = conns.find(id);
    if (it == conns.end()) return;
    uint32_t events = paused.contains(id) ? 0u : uint32_t{EPOLLIN};
    if (it->second.pending_output() > 0) events |= EPOLLOUT;
    (void)watch(it->second.fd(), id, events, EPOLL_CTL_MOD);
  }

  void resume_senders() {
    auto held = std::move(paused);
    paused.clear();
    for (ConnId id : held) update_events(id);
  }

  // Tracks whether `id` is over the soft output limit. Catching up to half of it
  // releases the senders; the gap keeps them from flapping on every write.
  void note_output(ConnId id, const Connection& conn) {
    const size_t pending = conn.pending_output();
    if (pending > options.soft_pending_output) {
      congested.try_emplace(id, std::chrono::steady_clock::now());
    } else if (pending <= options.soft_pending_output / 2 && congested.erase(id) > 0) {
      resume_senders();
    }
  }

  bool room_congested(ConnId sender) const {
    if (congested.empty()) return false;
    for (ConnId member : router.room_members(sender)) {
      if (member != sender && congested.contains(member)) return true;
    }
    return false;
  }

  void accept_all() {
    while (true) {
      int fd = ::accept4(listen_fd.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) {
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
          vorn::log::warn(kTarget, "accept failed", {{"error", std::strerror(errno)}});
        }
        return;
      }
      auto conn = Connection::adopt(UniqueFd(fd), options.max_frame_bytes);
      if (!conn.ok()) continue;
      const ConnId id = next_conn++;
      if (!watch(conn->fd(), id, EPOLLIN).ok()) continue;
      conns.emplace(id, std::move(*conn));
      router.connected(id);
    }
  }

  // Reads and routes one connection's frames; returns the reason to drop it, if any.
  std::optional<std::string> serve_input(ConnId id, Connection& conn, Outbox& out) {
    auto state = conn.read_available(options.read_budget);
    if (!state.ok()) return state.error().chain();
    while (true) {
      auto frame = conn.next_frame();
      if (!frame.ok()) return frame.error().chain();
      if (!*frame) break;
      auto message = vorn_wire::decode(**frame);
      if (!message.ok()) return message.error().chain();
      router.handle(id, std::move(*message), out);
      if (!out.drops.empty() && out.drops.back().first == id) return std::nullopt;
    }
    if (*state == Connection::ReadState::kClosed) {
      return conn.buffered_input() ? "disconnected in the middle of a message" : "disconnected";
    }
    return std::nullopt;
  }

  // A participant that can no longer be written to has left or is leaving, but what it
  // sent before is still in its socket: route all of it, up to the end of the stream,
  // before the departure is handled. A peer that keeps sending is read until it pauses,
  // and at most as much as the room may hold back for one participant.
  void drain(ConnId id, Connection& conn, Outbox& out) {
    const size_t rounds =
        std::max<size_t>(1, options.max_pending_output / std::max<size_t>(1, options.read_budget));
    for (size_t i = 0; i < rounds; ++i) {
      if (serve_input(id, conn, out)) return;
      if (!out.drops.empty() && out.drops.back().first == id) return;
    }
  }

  void drop(ConnId id, const std::string& reason, Outbox& out) {
    auto it = conns.find(id);
    if (it == conns.end()) return;
    ::epoll_ctl(epoll_fd.get(), EPOLL_CTL_DEL, it->second.fd(), nullptr);
    conns.erase(it);
    paused.erase(id);
    if (congested.erase(id) > 0) resume_senders();
    router.disconnected(id, reason, out);
  }

  // Queues the outbox, writes what the sockets take and drops whoever must go; dropping
  // can produce further messages, hence the loop.
  void deliver(Outbox& out) {
    while (!out.sends.empty() || !out.drops.empty()) {
      Outbox next;
      for (auto& [id, reason] : out.drops) drop(id, reason, next);
      std::vector<ConnId> touched;
      for (auto& send : out.sends) {
        auto it = conns.find(send.to);
        if (it == conns.end()) continue;
        if (it->second.pending_output() == 0) touched.push_back(send.to);
        it->second.queue(std::move(send.frame));
      }
      for (ConnId id : touched) flush(id, next);
      for (auto& send : out.sends) {
        auto it = conns.find(send.to);
        if (it != conns.end()) note_output(send.to, it->second);
      }
      out = std::move(next);
    }
  }

  void flush(ConnId id, Outbox& out) {
    auto it = conns.find(id);
    if (it == conns.end()) return;
    Connection& conn = it->second;
    auto done = conn.flush();
    if (!done.ok()) {
      drain(id, conn, out);
      out.drops.push_back({id, done.error().chain()});
      return;
    }
    if (conn.pending_output() > options.max_pending_output) {
      out.drops.push_back({id, "does not read what the room sends"});
      return;
    }
    note_output(id, conn);
    update_events(id);
  }

  void drop_stuck(Outbox& out) {
    const auto now = std::chrono::steady_clock::now();
    for (const auto& [id, since] : congested) {
      if (now - since >= options.stuck_after) {
        out.drops.push_back({id, "does not read what the room sends"});
      }
    }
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
  VORN_TRY(ensure_directory(std::filesystem::path(path).parent_path()));
  VORN_TRY(clear_stale_socket(path));

  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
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
  while (true) {
    const int timeout_ms = s.congested.empty() ? -1 : 100;
    int n = ::epoll_wait(s.epoll_fd.get(), events, 128, timeout_ms);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error("wait for events");
    }
    Outbox out;
    for (int i = 0; i < n; ++i) {
      const uint64_t tag = events[i].data.u64;
      if (tag == kStopTag) {
        vorn::log::info(kTarget, "stopping", {{"participants", std::to_string(s.conns.size())}});
        return {};
      }
      if (tag == kListenTag) {
        s.accept_all();
        continue;
      }
      auto it = s.conns.find(tag);
      if (it == s.conns.end()) continue;
      const uint32_t ev = events[i].events;
      if (ev & EPOLLOUT) s.flush(tag, out);
      const bool hangup = ev & (EPOLLHUP | EPOLLERR);
      if ((ev & EPOLLIN) || hangup) {
        // Hold a sender back while someone in its room cannot keep up.
        if (!hangup && s.room_congested(tag)) {
          s.paused.insert(tag);
          s.update_events(tag);
        } else if (auto reason = s.serve_input(tag, it->second, out)) {
          out.drops.push_back({tag, *reason});
        }
      }
      s.deliver(out);
    }
    s.drop_stuck(out);
    s.deliver(out);
  }
}

}  // namespace vorn_broker
