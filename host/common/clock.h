// Time sources. Deadlines use the monotonic clock, commit stamps the wall clock.
// Code that waits or times out takes a Clock& so tests can run the limits in
// simulated time (FakeClock) instead of real seconds.
#pragma once

#include <chrono>
#include <cstdint>

namespace vorn {

class Clock {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  virtual Instant now() const = 0;
  // Milliseconds since the Unix epoch.
  virtual int64_t wall_ms() const = 0;
  virtual void sleep_for(std::chrono::nanoseconds d) = 0;
  // Sleeps for `d` at most, waking early when `fd` becomes readable; simulated clocks
  // just sleep, so waits stay deterministic in tests.
  virtual void sleep_until_readable(int fd, std::chrono::nanoseconds d) {
    (void)fd;
    sleep_for(d);
  }

  int64_t wall_seconds() const { return wall_ms() / 1000; }
};

class SystemClock final : public Clock {
 public:
  Instant now() const override { return std::chrono::steady_clock::now(); }
  int64_t wall_ms() const override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  void sleep_for(std::chrono::nanoseconds d) override;
  void sleep_until_readable(int fd, std::chrono::nanoseconds d) override;
};

// Simulated time: sleeping advances both clocks instantly.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(int64_t wall_ms = 1'765'000'000'000) : wall_ms_(wall_ms) {}
  Instant now() const override { return Instant{} + elapsed_; }
  int64_t wall_ms() const override {
    return wall_ms_ + std::chrono::duration_cast<std::chrono::milliseconds>(elapsed_).count();
  }
  void sleep_for(std::chrono::nanoseconds d) override { advance(d); }
  void advance(std::chrono::nanoseconds d) { elapsed_ += d; }

 private:
  int64_t wall_ms_;
  std::chrono::nanoseconds elapsed_{0};
};

}  // namespace vorn
