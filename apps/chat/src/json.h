// The strict JSON reader the chat formats are read with: one JSON value, and an
// object that repeats a key is refused. The one place that names where it lives.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "apps/word-processor/src/strict_json.h"
#include "host/common/error.h"

namespace chat {

inline vorn::Result<nlohmann::json> parse_strict_json(std::string_view text) {
  return word_processor::parse_strict_json(text);
}

}  // namespace chat
