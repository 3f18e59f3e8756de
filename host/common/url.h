// The part of the WHATWG URL Standard's basic URL parser that link targets need:
// absolute URLs (no base) whose scheme is "https" (a special scheme) or "mailto"
// (a non-special one with an opaque path). Any other scheme, or text without a
// scheme, does not parse here.
//
// Follows the standard's state machine for these two schemes: leading and trailing
// C0-control-or-space stripped, tab and newline removed, credentials split at the
// last "@", the host parsed as a domain (UTS #46 to ASCII through ICU), an IPv4
// address or a bracketed IPv6 address, the port checked and the default dropped.
// Components come out serialized (percent-encoded) as the standard serializes them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorn::url {

struct Url {
  std::string scheme;  // lower case, without ":"
  std::string username;
  std::string password;
  std::optional<std::string> host;  // serialized; IPv6 in brackets
  std::optional<uint16_t> port;     // absent when none or the scheme's default
  std::string path;                 // serialized ("/a/b", or the opaque path)
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

// nullopt when the standard's parser returns failure, or the scheme is not
// "https" or "mailto".
std::optional<Url> parse_https_or_mailto(std::string_view input);

}  // namespace vorn::url
