/*
 * Checks both ways of getting the broker's stream socket against real kernel objects: a path that
 * cannot be connected, socket pairs, and an open file that is no socket. Errors are checked in two
 * layers, a fixed outer message saying what was attempted and a cause matched by substring.
 */
#include "apps/agent/src/startup/transport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

namespace vorn_agent {
namespace {

TEST(Transport, EndpointWhereNothingListensNamesThePathAndTheSystemError) {
  auto r = connect_typed_endpoint("/no/such/socket");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "connect to typed endpoint at /no/such/socket");
  ASSERT_NE(r.error().cause(), nullptr);
  EXPECT_NE(r.error().cause()->message().find("os error"), std::string::npos);
}

TEST(Transport, InheritedDescriptorMustBeAnOpenStreamSocket) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  int dgram[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM, 0, dgram), 0);
  int file = ::open("/dev/null", O_RDONLY);
  // The table below stores raw c_str() pointers, so these strings must be named locals that
  // outlive the loop.
  const std::string file_text = std::to_string(file), dgram_text = std::to_string(dgram[0]);
  struct Case {
    const char* value;
    const char* cause_part;
  } bad[] = {{nullptr, "not set"},
             {"", "no descriptor number"},
             {"abc", "no descriptor number"},
             {"-3", "no descriptor number"},
             {"987654", "not open"},
             {file_text.c_str(), "not a stream socket"},
             {dgram_text.c_str(), "not a stream socket"}};
  for (const auto& c : bad) {
    auto r = adopt_inherited_socket(c.value);
    ASSERT_FALSE(r.ok()) << (c.value ? c.value : "(unset)");
    EXPECT_EQ(r.error().message(), "connect through VORN_SVC_COLLAB_FD");
    EXPECT_NE(r.error().cause()->message().find(c.cause_part), std::string::npos)
        << r.error().chain();
  }
  // On success the result owns pair[0] and closes it, which is why only pair[1] of this pair is
  // closed by hand below.
  std::string good = std::to_string(pair[0]);
  auto ok = adopt_inherited_socket(good.c_str());
  ASSERT_TRUE(ok.ok()) << ok.error().chain();
  EXPECT_EQ(ok->get(), pair[0]);
  ::close(pair[1]);
  ::close(dgram[0]);
  ::close(dgram[1]);
  ::close(file);
}

}  // namespace
}  // namespace vorn_agent
