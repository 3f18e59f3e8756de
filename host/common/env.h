// Reading environment variables through a function that is handed in, so that tests
// give the variables they mean instead of changing the process environment.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace vorn {

// The value of a variable, or nullopt when it is unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The process environment (read at each lookup).
EnvLookup process_env();

// Only `vars`: what a test sets up.
EnvLookup fixed_env(std::map<std::string, std::string> vars);

}  // namespace vorn
