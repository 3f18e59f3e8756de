// Provider keys that stand for a room rather than a numbered provider.
//
// The room's action host publishes each action with the key of the provider that
// offers it: a decimal provider number for a participant, or, for actions the
// room's own workspace provider offers, the provider-room key:
//
//   form                          example
//   "workspace:{room uuid}"       "workspace:6f1c2a4e-93b5-4d8e-a0f7-2c3d4e5f6a7b"
//
// where the UUID is in canonical hyphenated lower-case form. Nothing else is a
// provider-room key: no other prefix, case or UUID spelling is recognised.
#pragma once

#include <string>
#include <string_view>

#include "host/common/uuid.h"

namespace vorn_actions::remote {

inline constexpr std::string_view kProviderRoomPrefix = "workspace:";

std::string provider_room_key(const vorn::Uuid& room);

// True when `room` is a provider-room key of the form above.
bool workspace_provider_room(std::string_view room);

}  // namespace vorn_actions::remote
