// The JSON value type of the action host. Members keep their insertion order, so
// argument objects, payloads and survey records read back in the order written.
#pragma once

#include <nlohmann/json.hpp>

namespace vorn_actions {

using Json = nlohmann::ordered_json;

}  // namespace vorn_actions
