/*
 * Carries frames over a stream socket without blocking the owner. A descriptor, such as one from
 * connect_unix(), passes through adopt(); from then on received bytes go into the FrameReader,
 * while queued frames wait in a deque that flush() hands to the socket. The deque, the offset into
 * its front frame and the count of unwritten bytes describe one state, so code that changes one of
 * them must keep the others in step.
 */
#include "host/wire/connection.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace vorn_wire {
namespace {

// ECONNREFUSED alone does not tell an ordinary file from a socket without a listener, so stat()
// decides between them. If stat() itself fails, the second explanation is used.
std::string connect_failure(const std::string& path, int err) {
  std::string reason = std::strerror(err);
  if (err != ECONNREFUSED) return reason;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISSOCK(st.st_mode)) return reason + ": not a socket";
  return reason + ": nothing listens on it (a broker that stopped leaves its socket behind)";
}

vorn::Error system_error(const std::string& what, int err) {
  return vorn::Error(what, vorn::Error(std::strerror(err)));
}

}  // namespace

vorn::Result<vorn::UniqueFd> connect_unix(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The size must stay below that of sun_path: the zeroed addr then supplies the terminating null
  // after the copied bytes.
  if (path.empty() || path.size() >= sizeof(addr.sun_path)) {
    return vorn::Error("socket path is empty or longer than " +
                       std::to_string(sizeof(addr.sun_path) - 1) + " bytes");
  }
  std::memcpy(addr.sun_path, path.data(), path.size());
  vorn::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return system_error("create a socket", errno);
  int rc;
  // The socket is still blocking here, so there is no connection in progress to wait for
  // afterwards.
  do {
    rc = ::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return vorn::Error(connect_failure(path, errno));
  return fd;
}

Connection::Connection(Connection&& other) noexcept
    : fd_(std::move(other.fd_)),
      reader_(std::move(other.reader_)),
      out_(std::move(other.out_)),
      out_offset_(std::exchange(other.out_offset_, 0)),
      pending_bytes_(std::exchange(other.pending_bytes_, 0)) {
  // A moved-from deque has an unspecified content, so it is emptied explicitly to agree with the
  // zeroed counters.
  other.out_.clear();
}

Connection& Connection::operator=(Connection&& other) noexcept {
  // Without this check a self-move would clear the connection's own queue.
  if (this != &other) {
    fd_ = std::move(other.fd_);
    reader_ = std::move(other.reader_);
    out_ = std::move(other.out_);
    other.out_.clear();
    out_offset_ = std::exchange(other.out_offset_, 0);
    pending_bytes_ = std::exchange(other.pending_bytes_, 0);
  }
  return *this;
}

vorn::Result<Connection> Connection::adopt(vorn::UniqueFd fd, size_t max_frame_bytes,
                                           FrameReader::Oversized oversized) {
  if (!fd.valid()) return vorn::Error("not an open file descriptor");
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
    return system_error("make the socket non-blocking", errno);
  }
  int type = 0;
  socklen_t len = sizeof(type);
  // A pipe or a regular file gets past fcntl() but fails here; a datagram socket gets past this
  // call and is refused by its type.
  if (::getsockopt(fd.get(), SOL_SOCKET, SO_TYPE, &type, &len) != 0) {
    return system_error("not a socket", errno);
  }
  if (type != SOCK_STREAM) return vorn::Error("not a stream socket");
  return Connection(std::move(fd), FrameReader(max_frame_bytes, oversized));
}

// The limit bounds the work of one call; the rest stays in the socket, so kOpen does not mean that
// it was drained. Bytes taken before a close are already in reader_ when kClosed is returned.
vorn::Result<Connection::ReadState> Connection::read_available(size_t max_bytes) {
  uint8_t chunk[64 * 1024];
  size_t total = 0;
  while (total < max_bytes) {
    const size_t want = std::min(sizeof(chunk), max_bytes - total);
    ssize_t n = ::recv(fd_.get(), chunk, want, 0);
    if (n > 0) {
      reader_.append(chunk, static_cast<size_t>(n));
      total += static_cast<size_t>(n);
      // A close right behind these bytes is noticed only by the next call.
      if (static_cast<size_t>(n) < want) break;  // drained for now
      continue;
    }
    // want is at least 1 here, so zero can only mean the end of the stream.
    if (n == 0) return ReadState::kClosed;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) break;
    if (errno == ECONNRESET) return ReadState::kClosed;
    return system_error("read from the socket", errno);
  }
  return ReadState::kOpen;
}

void Connection::queue(std::shared_ptr<const Bytes> frame, const std::string& key) {
  // An empty frame must not get in: flush() pops frames only while written bytes remain, so it
  // would loop forever on one.
  if (!frame || frame->empty()) return;
  if (!key.empty()) {
    const auto same_bytes = [&](const Queued& q) {
      return q.key == key && (q.frame == frame || *q.frame == *frame);
    };
    if (std::any_of(out_.begin(), out_.end(), same_bytes)) return;
    // The front frame may be partly written already; it stays.
    const auto first_whole = out_.begin() + (out_offset_ > 0 ? 1 : 0);
    auto same =
        std::find_if(first_whole, out_.end(), [&](const Queued& q) { return q.key == key; });
    if (same != out_.end()) {
      // No byte of the old frame is written, so its full size is still counted. Replacing 100
      // bytes by 40 lowers the total by 60. This has to precede the move, which empties `frame`
      // and drops the old one.
      pending_bytes_ += frame->size();
      pending_bytes_ -= same->frame->size();
      same->frame = std::move(frame);
      return;
    }
  }
  pending_bytes_ += frame->size();
  out_.push_back({std::move(frame), key});
}

vorn::Result<bool> Connection::flush() {
  constexpr size_t kMaxIov = 64;
  while (!out_.empty()) {
    iovec iov[kMaxIov];
    size_t count = 0;
    for (auto it = out_.begin(); it != out_.end() && count < kMaxIov; ++it, ++count) {
      // Only the front frame can be partly written, so only the first entry starts past its
      // beginning.
      const size_t skip = count == 0 ? out_offset_ : 0;
      iov[count].iov_base = const_cast<uint8_t*>(it->frame->data() + skip);
      iov[count].iov_len = it->frame->size() - skip;
    }
    msghdr msg{};
    msg.msg_iov = iov;
    msg.msg_iovlen = count;
    // MSG_NOSIGNAL makes a write to a closed peer return EPIPE; otherwise SIGPIPE would by default
    // end the process.
    ssize_t n = ::sendmsg(fd_.get(), &msg, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return false;
      return system_error("write to the socket", errno);
    }
    size_t written = static_cast<size_t>(n);
    pending_bytes_ -= written;
    // One write may end inside a later frame. With frames of 100, 50 and 80 bytes, an offset of 30
    // and 130 bytes written, 70 finish the first, 50 the second, and the third becomes the front
    // with an offset of 10.
    while (written > 0) {
      const size_t left = out_.front().frame->size() - out_offset_;
      if (written < left) {
        out_offset_ += written;
        break;
      }
      written -= left;
      out_.pop_front();
      out_offset_ = 0;
    }
  }
  return true;
}

}  // namespace vorn_wire
