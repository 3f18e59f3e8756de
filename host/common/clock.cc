#include "host/common/clock.h"

#include <poll.h>

#include <thread>

namespace vorn {

void SystemClock::sleep_for(std::chrono::nanoseconds d) {
  if (d.count() > 0) std::this_thread::sleep_for(d);
}

void SystemClock::sleep_until_readable(int fd, std::chrono::nanoseconds d) {
  if (d.count() <= 0) return;
  if (fd < 0) return sleep_for(d);
  // poll() counts whole milliseconds; round up so a short wait is never a busy loop.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(d).count();
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(ms)) < 0) sleep_for(d);
}

}  // namespace vorn
