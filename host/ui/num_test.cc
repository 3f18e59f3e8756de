/*
 * Checks usize_of_i64 at both ends of its input range and around zero, where the answer changes
 * from nullopt to a size.
 */
#include "host/ui/num.h"

#include <gtest/gtest.h>

#include <limits>

namespace vorn_ui::num {
namespace {

TEST(UsizeOfI64, NegativeIsNoneAndEverythingElseConverts) {
  EXPECT_EQ(usize_of_i64(-1), std::nullopt);
  EXPECT_EQ(usize_of_i64(std::numeric_limits<int64_t>::min()), std::nullopt);
  EXPECT_EQ(usize_of_i64(0), size_t{0});
  EXPECT_EQ(usize_of_i64(std::numeric_limits<int64_t>::max()),
            static_cast<size_t>(std::numeric_limits<int64_t>::max()));
}

}  // namespace
}  // namespace vorn_ui::num
