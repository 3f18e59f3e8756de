// Checking a task envelope the Task Center delivered before anything is done for it.
//
// The checks run in a fixed order and the first that fails decides the message the
// run is refused with; an envelope that passes names a well-formed run whose action
// context binds its own task id and title.
#pragma once

#include <optional>
#include <string>

#include "host/wire/messages.h"

namespace vorn_agent {

inline constexpr size_t kMaxTaskIdBytes = 256;
inline constexpr size_t kMaxTaskTitleBytes = 4096;
inline constexpr size_t kMaxLeaseBytes = 128;

// The refusal message for `envelope`, or nullopt when it may run.
std::optional<std::string> refuse_envelope(const vorn_wire::TaskEnvelope& envelope);

}  // namespace vorn_agent
