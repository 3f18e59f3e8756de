// A model's response body is whatever the provider sent: the turn parser must end
// every body in a turn or a failure text, and a turn's plan input must read as a
// plan or a refusal, never crash or hang.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "apps/agent/src/model/turn.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  auto parsed = vorn_agent::parse_turn(body);
  if (auto* turn = std::get_if<vorn_agent::Turn>(&parsed)) {
    if (turn->plan_input) {
      vorn_agent::ReturnedIds returned = vorn_agent::initial_returned_ids();
      (void)vorn_agent::parse_plan(*turn->plan_input, returned);
    }
    (void)turn->content.dump(-1, ' ', false, vorn_agent::Json::error_handler_t::replace);
  }
  return 0;
}
