// A survey record published to the room arrives from another participant: it reads
// or gives an error; one that reads writes back to JSON that reads to the same record.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/actions/record_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorn_actions;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto json = Json::parse(text, nullptr, false);
  if (json.is_discarded()) return 0;
  auto record = door::record_from_json(json);
  if (!record.ok()) return 0;
  const Json written = door::record_to_json(*record);
  auto again = door::record_from_json(written);
  if (!again.ok()) __builtin_trap();
  if (door::record_to_json(*again) != written) __builtin_trap();
  return 0;
}
