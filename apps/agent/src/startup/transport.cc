/*
 * Yields a stream socket in one of two ways: by connecting to a Unix socket path, or by taking
 * over a descriptor whose number arrives as text. Both return a UniqueFd on success and, on
 * failure, a fixed outer error that wraps the specific cause.
 */
#include "apps/agent/src/startup/transport.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>

namespace vorn_agent {
namespace {

vorn::Error inherited(std::string cause) {
  return vorn::Error("connect through VORN_SVC_COLLAB_FD", vorn::Error(std::move(cause)));
}

}  // namespace

vorn::Result<vorn::UniqueFd> connect_typed_endpoint(const std::string& path) {
  // err is a parameter because the stat() below may overwrite errno. A refused connection is
  // explained by what lies at the path: a socket without a listener, or something that is no
  // socket.
  auto fail = [&](int err) {
    std::string reason = vorn::os_error_text(err);
    struct stat st {};
    if (err == ECONNREFUSED && ::stat(path.c_str(), &st) == 0) {
      reason += S_ISSOCK(st.st_mode) ? ": nothing listens on it" : ": not a socket";
    }
    return vorn::Error("connect to typed endpoint at " + path, vorn::Error(std::move(reason)));
  };
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The length must stay below the size of sun_path, so that the zeroed addr leaves a terminating
  // null after the copied bytes.
  if (path.empty() || path.size() >= sizeof(addr.sun_path)) return fail(ENAMETOOLONG);
  std::memcpy(addr.sun_path, path.data(), path.size());
  vorn::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return fail(errno);
  int rc;
  do {
    rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof(addr));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return fail(errno);
  return fd;
}

vorn::Result<vorn::UniqueFd> adopt_inherited_socket(const char* env_value) {
  if (env_value == nullptr)
    return inherited("the variable is not set: outside a desktop session, give --endpoint SOCKET");
  std::string text = env_value;
  // With at most nine digits the largest value, 999999999, fits an int, so std::stoi cannot throw.
  // The digit test also excludes signs and spaces.
  if (text.empty() || text.size() > 9 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return inherited("the variable holds no descriptor number: \"" + text + "\"");
  }
  int fd = std::stoi(text);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    return inherited("descriptor " + text + " is not open: " + vorn::os_error_text(errno));
  }
  int type = 0;
  socklen_t len = sizeof(type);
  if (!S_ISSOCK(st.st_mode) || ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 ||
      type != SOCK_STREAM) {
    return inherited("descriptor " + text + " is not a stream socket");
  }
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  // Ownership is taken only after the checks, so a refused descriptor is left open.
  return vorn::UniqueFd(fd);
}

}  // namespace vorn_agent
