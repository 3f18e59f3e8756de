// Conversions between the signed integers of documents and wire messages and the
// sizes and counts of containers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace vorn_ui::num {

// `value` as a size, or nullopt when it is negative (or does not fit a size).
std::optional<size_t> usize_of_i64(int64_t value);

}  // namespace vorn_ui::num
