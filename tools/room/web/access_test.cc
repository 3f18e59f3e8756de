/*
 * Tests the token checks, the Host header check and the reading of listen addresses through the
 * public functions alone. Random tokens cover length and comparison, while the fixed token "abc"
 * keeps the cookie cases readable. The address tests pair accepted forms with near misses.
 */
#include "tools/room/web/access.h"

#include <gtest/gtest.h>

namespace vorn_room::web {
namespace {

TEST(PageAccess, TokensAreLongRandomAndComparedWhole) {
  auto a = PageAccess::random();
  auto b = PageAccess::random();
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->token().size(), 64u);
  EXPECT_NE(a->token(), b->token());
  EXPECT_TRUE(a->matches(a->token()));
  EXPECT_FALSE(a->matches(b->token()));
  // A correct prefix that is one character short must fail, so the length counts as well.
  EXPECT_FALSE(a->matches(a->token().substr(0, 63)));
  EXPECT_FALSE(a->matches(""));

  const PageAccess access("abc");
  EXPECT_TRUE(access.cookie_matches("theme=dark; vorn_room_token=abc"));
  EXPECT_TRUE(access.cookie_matches("vorn_room_token=abc"));
  EXPECT_FALSE(access.cookie_matches("vorn_room_token=abd"));
  // The name must start the pair; finding it inside a longer cookie name is not enough.
  EXPECT_FALSE(access.cookie_matches("xvorn_room_token=abc"));
  EXPECT_FALSE(access.cookie_matches(""));
  EXPECT_NE(access.set_cookie().find("SameSite=Strict"), std::string::npos);
  EXPECT_NE(access.set_cookie().find("HttpOnly"), std::string::npos);
}

TEST(PageAccess, OnlyTheServedHostNamesAreAnswered) {
  const auto loopback = allowed_hosts("127.0.0.1", 8123);
  const struct {
    std::string host;
    bool allowed;
  } cases[] = {
      {"127.0.0.1:8123", true},
      {"localhost:8123", true},
      {"LOCALHOST:8123", true},
      {"127.0.0.1:8124", false},
      {"evil.example:8123", false},
      {"127.0.0.1", false},
      {"", false},
      {"localhost.evil.example:8123", false},
  };
  for (const auto& c : cases) EXPECT_EQ(host_allowed(loopback, c.host), c.allowed) << c.host;
  EXPECT_TRUE(host_allowed(allowed_hosts("::1", 80), "[::1]:80"));
  // A page on a non-loopback address does not get the "localhost" alias.
  EXPECT_FALSE(host_allowed(allowed_hosts("192.168.1.5", 80), "localhost:80"));
}

TEST(PageAccess, ListenAddressesAreRead) {
  auto v4 = parse_listen("127.0.0.1:0");
  ASSERT_TRUE(v4.ok());
  EXPECT_EQ(v4->host, "127.0.0.1");
  EXPECT_EQ(v4->port, 0);
  auto v6 = parse_listen("[::1]:8080");
  ASSERT_TRUE(v6.ok());
  EXPECT_EQ(v6->host, "::1");
  // In order: no colon, no host, no port, a port one past the maximum, a sign, IPv6 without
  // brackets, and a non-digit.
  for (const char* bad : {"127.0.0.1", ":80", "host:", "host:65536", "host:-1", "::1:80", "h:8x"}) {
    EXPECT_FALSE(parse_listen(bad).ok()) << bad;
  }
  EXPECT_TRUE(is_loopback("127.0.0.2"));
  EXPECT_TRUE(is_loopback("::1"));
  EXPECT_TRUE(is_loopback("localhost"));
  EXPECT_FALSE(is_loopback("0.0.0.0"));
  EXPECT_FALSE(is_loopback("192.168.1.5"));
}

}  // namespace
}  // namespace vorn_room::web
