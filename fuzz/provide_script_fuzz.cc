// The actions file of `vorn-room provide`: it reads or gives an error naming what is
// wrong; a script that reads publishes records that read back the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/actions/record_json.h"
#include "tools/room/provider_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto script = vorn_room::parse_provider_script(text);
  if (!script.ok()) return 0;
  for (const auto& action : script->actions) {
    (void)vorn_room::terminal_state(action);
    auto again =
        vorn_actions::door::record_from_json(vorn_actions::door::record_to_json(action.record));
    if (!again.ok()) __builtin_trap();
  }
  return 0;
}
