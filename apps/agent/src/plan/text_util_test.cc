/*
 * Holds lower to the results of vorn::text::to_lower and checks that the splitters handle Unicode
 * separators and invalid bytes.
 */
#include "apps/agent/src/plan/text_util.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/common/text.h"

namespace vorn_agent::text {
namespace {

using ::testing::ElementsAre;

TEST(Lower, AgreesWithFullLowerCasing) {
  // The invalid bytes are a literal of their own because A and b are hex digits and would be read
  // as part of the \xC3 escape.
  for (std::string_view s : {"Insert TABLE", "Größe ÄNDERN", "İstanbul", "ΟΔΟΣ ΟΔΟΣ.",
                             "\xFF\xC3"
                             "Ab",
                             "", "ǅ Ⅻ"}) {
    EXPECT_EQ(lower(s), vorn::text::to_lower(s)) << s;
  }
}

TEST(Split, WhiteSpaceAndNonAlphanumeric) {
  EXPECT_THAT(split_whitespace(" a\u00A0b\t\u3000c  "), ElementsAre("a", "b", "c"));
  EXPECT_THAT(split_non_alphanumeric("row-2, naïve: ٣٤ x\xFFy"),
              ElementsAre("row", "2", "naïve", "٣٤", "x", "y"));
}

}  // namespace
}  // namespace vorn_agent::text
