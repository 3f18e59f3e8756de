// Who may use the room page: the holder of its access token, through the address it
// serves.
//
// The token is 32 random bytes from the kernel (256 bits) as 64 hex digits, made once
// per run and never logged. A browser brings it once in the address (?token=...), gets
// it back as a strict same-site, HTTP-only cookie, and the page's script sends it in the
// kTokenHeader header on every write. Tokens are compared in constant time.
//
// A request's Host must name the address served: the listening address and port, or
// "localhost" with that port when the address is a loopback one. Anything else (a DNS
// name pointed at the loopback address) is refused, which defeats DNS rebinding.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/common/error.h"

namespace vorn_room::web {

inline constexpr char kTokenHeader[] = "X-Vorn-Token";
inline constexpr char kTokenCookie[] = "vorn_room_token";

class PageAccess {
 public:
  // A fresh random token.
  static vorn::Result<PageAccess> random();
  // A given token (tests).
  explicit PageAccess(std::string token) : token_(std::move(token)) {}

  const std::string& token() const { return token_; }
  bool matches(std::string_view candidate) const;
  // The token in a Cookie header, if that header carries ours.
  bool cookie_matches(std::string_view cookie_header) const;
  // The Set-Cookie value that hands the token to the browser.
  std::string set_cookie() const;

 private:
  std::string token_;
};

// The Host header values a page served at `host`:`port` answers to.
std::vector<std::string> allowed_hosts(std::string_view host, int port);
bool host_allowed(const std::vector<std::string>& allowed, std::string_view host_header);

// Whether an address is a loopback one (127.0.0.0/8, ::1, "localhost").
bool is_loopback(std::string_view host);

// "HOST:PORT" or "[V6]:PORT" read into its parts; PORT 0..65535.
struct ListenAddress {
  std::string host;
  int port = 0;
};
vorn::Result<ListenAddress> parse_listen(std::string_view text);

// The address for a URL: IPv6 addresses in brackets.
std::string url_host(std::string_view host);

}  // namespace vorn_room::web
