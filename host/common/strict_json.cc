#include "host/common/strict_json.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vorn {

vorn::Result<nlohmann::json> parse_strict_json(std::string_view text) {
  using nlohmann::json;
  // One key set per open object. The first repeated key is remembered and the
  // parse goes on; whichever fault comes first in the text is the one reported.
  std::vector<std::set<std::string>> open_objects;
  std::optional<std::string> duplicate;
  auto on_event = [&](int /*depth*/, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
        open_objects.emplace_back();
        break;
      case json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case json::parse_event_t::key:
        if (!duplicate && !open_objects.empty() &&
            !open_objects.back().insert(parsed.get<std::string>()).second) {
          duplicate = parsed.get<std::string>();
        }
        break;
      default:
        break;
    }
    return true;
  };
  try {
    json value = json::parse(text.begin(), text.end(), on_event);
    if (duplicate) return Error("duplicate field `" + *duplicate + "`");
    return value;
  } catch (const json::exception& e) {
    if (duplicate) return Error("duplicate field `" + *duplicate + "`");
    // The library prefixes "[json.exception.parse_error.101] "; keep the sentence.
    std::string message = e.what();
    if (auto pos = message.find("] "); pos != std::string::npos) message.erase(0, pos + 2);
    return Error(message);
  }
}

}  // namespace vorn
