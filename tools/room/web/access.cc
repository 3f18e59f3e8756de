/*
 * Makes and checks the page's access token, and reads and compares the addresses the page is
 * served at. The token is drawn from the kernel once, then compared either directly or after being
 * picked out of a Cookie header. For the address, parse_listen() splits the option text into host
 * and port, allowed_hosts() turns such a pair into the accepted Host values, and host_allowed()
 * looks a request's header up among them. Both sides of that lookup are lower-cased, so letter
 * case does not matter.
 */
#include "tools/room/web/access.h"

#include <arpa/inet.h>
#include <sys/random.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace vorn_room::web {
namespace {

constexpr size_t kTokenBytes = 32;

std::string lower(std::string_view s) {
  std::string out(s);
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char above 127 can be.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

vorn::Result<PageAccess> PageAccess::random() {
  unsigned char bytes[kTokenBytes];
  size_t got = 0;
  // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop resumes
  // at `got`: after 20 bytes it asks for the other 12.
  while (got < kTokenBytes) {
    ssize_t n = ::getrandom(bytes + got, kTokenBytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return vorn::Error(std::string("no random bytes for the access token: ") +
                         std::strerror(errno));
    }
    got += static_cast<size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    // High half first, so the byte 0x3f becomes "3f".
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return PageAccess(std::move(token));
}

bool PageAccess::matches(std::string_view candidate) const {
  if (candidate.size() != token_.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < token_.size(); ++i) {
    // Differences are collected with OR and judged after the loop, so the time taken does not
    // depend on where the first mismatch is. An early return here would undo that.
    diff |= static_cast<unsigned char>(token_[i] ^ candidate[i]);
  }
  return diff == 0;
}

bool PageAccess::cookie_matches(std::string_view header) const {
  const std::string name = std::string(kTokenCookie) + "=";
  while (!header.empty()) {
    size_t end = header.find(';');
    std::string_view pair = trim(header.substr(0, end));
    // A pair with our name but another value does not end the search; a later pair may still
    // match.
    if (pair.starts_with(name) && matches(pair.substr(name.size()))) return true;
    // Without this break, npos + 1 would wrap to 0, nothing would be removed and the loop would
    // never end.
    if (end == std::string_view::npos) break;
    header.remove_prefix(end + 1);
  }
  return false;
}

std::string PageAccess::set_cookie() const {
  return std::string(kTokenCookie) + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict";
}

bool is_loopback(std::string_view host) {
  if (lower(host) == "localhost") return true;
  in_addr v4{};
  if (::inet_pton(AF_INET, std::string(host).c_str(), &v4) == 1) {
    return (ntohl(v4.s_addr) >> 24) == 127;
  }
  in6_addr v6{};
  if (::inet_pton(AF_INET6, std::string(host).c_str(), &v6) == 1) {
    return IN6_IS_ADDR_LOOPBACK(&v6);
  }
  return false;
}

std::string url_host(std::string_view host) {
  if (host.find(':') != std::string_view::npos) return "[" + std::string(host) + "]";
  return std::string(host);
}

std::vector<std::string> allowed_hosts(std::string_view host, int port) {
  const std::string suffix = ":" + std::to_string(port);
  std::vector<std::string> allowed{lower(url_host(host)) + suffix};
  if (is_loopback(host) && lower(host) != "localhost") allowed.push_back("localhost" + suffix);
  return allowed;
}

bool host_allowed(const std::vector<std::string>& allowed, std::string_view host_header) {
  const std::string host = lower(trim(host_header));
  return std::find(allowed.begin(), allowed.end(), host) != allowed.end();
}

vorn::Result<ListenAddress> parse_listen(std::string_view text) {
  const vorn::Error bad("--listen must be HOST:PORT (for example 127.0.0.1:0), not \"" +
                        std::string(text) + "\"");
  // The last colon separates the port, so "[::1]:8080" splits into "[::1]" and "8080".
  size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return bad;
  std::string_view host = text.substr(0, colon), port = text.substr(colon + 1);
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return bad;
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    // An IPv6 address without brackets is ambiguous: "::1:80" could be an address alone or an
    // address with a port.
    return bad;
  }
  // At most five digits, so std::stoi below sees no more than 99999 and cannot overflow; signs and
  // spaces are refused too.
  if (port.empty() || port.size() > 5 ||
      !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return bad;
  }
  int number = std::stoi(std::string(port));
  if (number > 65535) return bad;
  return ListenAddress{std::string(host), number};
}

}  // namespace vorn_room::web
