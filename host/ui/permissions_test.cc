/*
 * Tests which requests a context allows. One table runs requests at all five levels against an
 * invited participant; the other test takes away in turn the matching identity, the known status
 * and both lists. The contexts are built from literal capabilities, with no other set-up.
 */
#include "host/ui/permissions.h"

#include <gtest/gtest.h>

namespace vorn_ui::permissions {
namespace {

// Identity and admission get the same name, which is what makes the admission count in check.
PermissionContext invited_agent(const std::string& name) {
  return PermissionContext::from_capabilities({{"agent", name}},
                                              {{"so.vorn.word-processor", name, "invited"}});
}

TEST(PermissionContext, InvitedAgentMayOpenAndWriteButNotInviteOrAdmin) {
  auto ctx = invited_agent("Claude");
  // The admission comes from the word processor, yet the cases for photos and chat must pass as
  // well: the app in an admission does not narrow it.
  struct Case {
    CapabilityRequest request;
    bool allowed;
  } cases[] = {
      {CapabilityRequest::open_app("photos", Level::kWrite), true},
      {CapabilityRequest::perform("word-processor", "append-row", Level::kRead), true},
      {CapabilityRequest::perform("chat", "post", Level::kComment), true},
      {CapabilityRequest::perform("photos", "remove", Level::kWrite), true},
      {CapabilityRequest::perform("photos", "share", Level::kInvite), false},
      {CapabilityRequest::perform("chat", "rename", Level::kAdmin), false},
      {CapabilityRequest::perform("", "x", Level::kRead), false},
      {CapabilityRequest::perform("chat", "", Level::kRead), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ctx.check(c.request), c.allowed) << c.request.app << "#" << c.request.action;
  }
}

TEST(PermissionContext, AdmissionCountsOnlyForItsOwnIdentityAndKnownStatus) {
  auto other = PermissionContext::from_capabilities(
      {{"agent", "Claude"}}, {{"so.vorn.word-processor", "Mallory", "invited"}});
  EXPECT_FALSE(other.check(CapabilityRequest::open_app("chat", Level::kRead)));
  auto revoked = PermissionContext::from_capabilities(
      {{"agent", "Claude"}}, {{"so.vorn.word-processor", "Claude", "revoked"}});
  EXPECT_FALSE(revoked.check(CapabilityRequest::open_app("chat", Level::kRead)));
  // With no admissions at all, even the lowest level is refused.
  EXPECT_FALSE(PermissionContext{}.check(CapabilityRequest::open_app("chat", Level::kRead)));
}

}  // namespace
}  // namespace vorn_ui::permissions
