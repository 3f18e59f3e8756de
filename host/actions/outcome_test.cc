/*
 * Pins down the text forms of content ids, invocation ids and workspace provider keys, largely
 * through near misses that must be refused.
 */
#include "host/actions/outcome.h"

#include <gtest/gtest.h>

#include "host/actions/remote.h"

namespace vorn_actions {
namespace {

const std::string kHash = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

TEST(ContentHash, OnlyTheExactContentIdFormNamesAHash) {
  EXPECT_EQ(outcome::content_id(kHash), "vorn.content:" + kHash);
  EXPECT_EQ(outcome::content_hash("vorn.content:" + kHash), kHash);
  // Each id breaks one rule: a foreign prefix, 63 digits, 65 digits, upper-case digits, a final g,
  // no digits at all, a prefix in the wrong case.
  for (std::string id :
       {"photos.photo:" + kHash, "vorn.content:" + kHash.substr(1), "vorn.content:" + kHash + "0",
        "vorn.content:" + std::string(64, 'A'), "vorn.content:" + std::string(63, 'a') + "g",
        std::string("vorn.content:"), "VORN.CONTENT:" + kHash}) {
    EXPECT_EQ(outcome::content_hash(id), std::nullopt) << id;
  }
}

TEST(InvocationId, IsAFreshVersion4UuidEachTime) {
  auto a = outcome::InvocationId::fresh();
  auto b = outcome::InvocationId::fresh();
  EXPECT_NE(a, b);
  std::string text = a.to_string();
  // Asserted rather than expected, because the indexing below needs the full length. Index 14
  // holds the version digit and index 19 the variant, which is 8, 9, a or b.
  ASSERT_EQ(text.size(), 36u);
  EXPECT_EQ(text[14], '4');
  EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos);
}

TEST(WorkspaceProviderRoom, RecognisesOnlyTheCanonicalKey) {
  auto room = vorn::Uuid::parse("6f1c2a4e-93b5-4d8e-a0f7-2c3d4e5f6a7b");
  ASSERT_TRUE(room.has_value());
  std::string key = remote::provider_room_key(*room);
  EXPECT_EQ(key, "workspace:6f1c2a4e-93b5-4d8e-a0f7-2c3d4e5f6a7b");
  EXPECT_TRUE(remote::workspace_provider_room(key));
  // Upper case, missing hyphens and braces are still readable UUID spellings, yet must be refused
  // as keys.
  for (const char* other :
       {"7", "+7", "workspace:", "workspace:6F1C2A4E-93B5-4D8E-A0F7-2C3D4E5F6A7B",
        "workspace:6f1c2a4e93b54d8ea0f72c3d4e5f6a7b",
        "workspace:{6f1c2a4e-93b5-4d8e-a0f7-2c3d4e5f6a7b}",
        "room:6f1c2a4e-93b5-4d8e-a0f7-2c3d4e5f6a7b"}) {
    EXPECT_FALSE(remote::workspace_provider_room(other)) << other;
  }
}

}  // namespace
}  // namespace vorn_actions
