/*
 * Builds the two lookup functions, one over the live environment and one over a fixed map.
 */
#include "host/common/env.h"

#include <cstdlib>
#include <utility>

namespace vorn {

EnvLookup process_env() {
  return [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

EnvLookup fixed_env(std::map<std::string, std::string> vars) {
  // The lambda owns the map, so the lookup outlives the caller's variables.
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

}  // namespace vorn
