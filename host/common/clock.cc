#include "host/common/clock.h"

#include <thread>

namespace vorn {

void SystemClock::sleep_for(std::chrono::nanoseconds d) {
  if (d.count() > 0) std::this_thread::sleep_for(d);
}

}  // namespace vorn
