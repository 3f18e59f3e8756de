/*
 * Builds content resource ids from a hash and takes them apart again, checking the form only on
 * the way back.
 */
#include "host/actions/outcome.h"

#include <algorithm>

namespace vorn_actions::outcome {

std::string content_id(std::string_view hash) {
  return std::string(kContentIdPrefix) + std::string(hash);
}

std::optional<std::string> content_hash(std::string_view resource_id) {
  if (!resource_id.starts_with(kContentIdPrefix)) return std::nullopt;
  std::string_view hash = resource_id.substr(kContentIdPrefix.size());
  bool lower_hex = std::all_of(hash.begin(), hash.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  });
  // The length test also refuses an empty hash, for which all_of answers true.
  if (hash.size() != 64 || !lower_hex) return std::nullopt;
  return std::string(hash);
}

}  // namespace vorn_actions::outcome
