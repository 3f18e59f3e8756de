/*
 * Turns an errno value into system text plus its number.
 */
#include "host/common/fd.h"

#include <cstring>

namespace vorn {

std::string os_error_text(int err) {
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

}  // namespace vorn
