/*
 * Converts a signed 64-bit integer to size_t, answering nullopt for values that would change.
 */
#include "host/ui/num.h"

#include <limits>

namespace vorn_ui::num {

std::optional<size_t> usize_of_i64(int64_t value) {
  if (value < 0) return std::nullopt;
  // Can be true only where size_t is narrower than 64 bits.
  if (static_cast<uint64_t>(value) > std::numeric_limits<size_t>::max()) return std::nullopt;
  return static_cast<size_t>(value);
}

}  // namespace vorn_ui::num
