#include "host/actions/remote.h"

namespace vorn_actions::remote {

std::string provider_room_key(const vorn::Uuid& room) {
  return std::string(kProviderRoomPrefix) + room.to_string();
}

bool workspace_provider_room(std::string_view room) {
  if (!room.starts_with(kProviderRoomPrefix)) return false;
  std::string_view uuid = room.substr(kProviderRoomPrefix.size());
  auto parsed = vorn::Uuid::parse(uuid);
  // Only the canonical spelling, so that one room has exactly one key.
  return parsed && uuid.size() == 36 && parsed->to_string() == uuid;
}

}  // namespace vorn_actions::remote
