// A span of time as whole seconds plus nanoseconds, wide enough for any 64-bit
// millisecond count given on a command line.
#pragma once

#include <chrono>
#include <cstdint>
#include <limits>

namespace vorn {

struct Duration {
  uint64_t secs = 0;
  uint32_t nanos = 0;  // below 1,000,000,000

  static constexpr Duration from_millis(uint64_t ms) {
    return Duration{ms / 1000, static_cast<uint32_t>((ms % 1000) * 1'000'000)};
  }
  constexpr bool is_zero() const { return secs == 0 && nanos == 0; }
  // Whole milliseconds, saturating at the 64-bit maximum.
  constexpr uint64_t as_millis() const {
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    if (secs > (kMax - nanos / 1'000'000) / 1000) return kMax;
    return secs * 1000 + nanos / 1'000'000;
  }
  // As a chrono duration, saturating at what nanoseconds can hold (~292 years).
  constexpr std::chrono::nanoseconds to_chrono() const {
    constexpr int64_t kMaxSecs = std::numeric_limits<int64_t>::max() / 1'000'000'000 - 1;
    if (secs > static_cast<uint64_t>(kMaxSecs)) return std::chrono::nanoseconds::max();
    return std::chrono::seconds(static_cast<int64_t>(secs)) + std::chrono::nanoseconds(nanos);
  }

  friend constexpr bool operator==(const Duration&, const Duration&) = default;
};

}  // namespace vorn
