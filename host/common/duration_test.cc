/*
 * Checks the split of milliseconds into seconds and nanoseconds, and both ways back.
 */
#include "host/common/duration.h"

#include <gtest/gtest.h>

namespace vorn {
namespace {

TEST(Duration, MillisSplitIntoSecondsAndNanos) {
  EXPECT_EQ(Duration::from_millis(1500), (Duration{1, 500'000'000}));
  EXPECT_EQ(Duration::from_millis(0), (Duration{0, 0}));
  EXPECT_EQ(Duration::from_millis(999), (Duration{0, 999'000'000}));
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  // At the maximum, 18446744073709551 s and 615 ms multiply back exactly, while nanoseconds cannot
  // hold that span and saturate.
  EXPECT_EQ(Duration::from_millis(kMax).as_millis(), kMax);
  EXPECT_EQ(Duration::from_millis(kMax).to_chrono(), std::chrono::nanoseconds::max());
  EXPECT_EQ(Duration::from_millis(1500).to_chrono(), std::chrono::milliseconds(1500));
}

}  // namespace
}  // namespace vorn
