/*
 * Exercises Uuid::parse, to_string and random_v4 with accepted and refused spellings of a UUID.
 */
#include "host/common/uuid.h"

#include <gtest/gtest.h>

namespace vorn {
namespace {

TEST(Uuid, ParsesTheCommonFormsToOneCanonicalText) {
  const std::string canonical = "67e55044-10b1-426f-9247-bb680e5fe0c8";
  for (const char* text :
       {"67e55044-10b1-426f-9247-bb680e5fe0c8", "67E55044-10B1-426F-9247-BB680E5FE0C8",
        "67e5504410b1426f9247bb680e5fe0c8", "{67e55044-10b1-426f-9247-bb680e5fe0c8}",
        "urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8"}) {
    auto u = Uuid::parse(text);
    ASSERT_TRUE(u.has_value()) << text;
    EXPECT_EQ(u->to_string(), canonical);
  }
}

TEST(Uuid, RejectsMalformedText) {
  // The last entry puts braces around the unhyphenated form: each is accepted on its own, but not
  // together.
  for (const char* text :
       {"", "nope", "67e55044-10b1-426f-9247-bb680e5fe0c", "67e55044_10b1-426f-9247-bb680e5fe0c8",
        "67e55044-10b1-426f-9247-bb680e5fe0cg", "{67e5504410b1426f9247bb680e5fe0c8}"}) {
    EXPECT_FALSE(Uuid::parse(text).has_value()) << text;
  }
}

TEST(Uuid, RandomIsVersionFour) {
  Uuid a = Uuid::random_v4();
  // Index 14 is the first digit of the third group: 8 digits, a hyphen, 4 digits, a hyphen.
  EXPECT_EQ(a.to_string()[14], '4');
  EXPECT_NE(a, Uuid::random_v4());
}

}  // namespace
}  // namespace vorn
