// Reading untrusted JSON payload text strictly: the whole text must be one JSON
// value (white space around it allowed), and an object that repeats a key fails
// with "duplicate field `{key}`" instead of silently keeping one of the values.
//
// The result is an unordered nlohmann::json (keys in a std::map): readers look
// fields up by name, and key lookups stay logarithmic on hostile payloads.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "host/common/error.h"

namespace vorn {

vorn::Result<nlohmann::json> parse_strict_json(std::string_view text);

}  // namespace vorn
