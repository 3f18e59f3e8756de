#include "apps/agent/src/instructions/instruction.h"

#include <algorithm>

#include "host/common/text.h"

namespace vorn_agent {

std::optional<std::string> instruction_in(std::string_view kind, std::string_view text,
                                          std::string_view agent_name) {
  if (kind != "paragraph") return std::nullopt;
  std::string prefix = vorn::text::to_lower(agent_name) + ":";
  std::string lowered = vorn::text::to_lower(vorn::text::trim(text));
  if (lowered.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  return std::string(vorn::text::trim(std::string_view(lowered).substr(prefix.size())));
}

std::string instruction_as_written(std::string_view text, std::string_view agent_name) {
  const std::string prefix = vorn::text::to_lower(agent_name) + ":";
  const std::string_view trimmed = vorn::text::trim(text);
  // Lower-casing may change a character's length: find where the prefix ends in
  // the text as written by lower-casing growing openings.
  for (size_t end = 1; end <= trimmed.size(); ++end) {
    const bool inside_character =
        end < trimmed.size() && (static_cast<unsigned char>(trimmed[end]) & 0xC0) == 0x80;
    if (inside_character) continue;
    std::string opening = vorn::text::to_lower(trimmed.substr(0, end));
    if (opening.size() < prefix.size()) continue;
    if (opening == prefix) return std::string(vorn::text::trim(trimmed.substr(end)));
    break;
  }
  std::string lowered = vorn::text::to_lower(trimmed);
  return std::string(
      vorn::text::trim(std::string_view(lowered).substr(std::min(prefix.size(), lowered.size()))));
}

bool InstructionTracker::settled(const std::string& block_id, const std::string& text,
                                 vorn::Clock::Instant now, vorn::Duration settle) {
  if (settle.is_zero()) return true;
  auto it = pending_.find(block_id);
  if (it != pending_.end() && it->second.text == text && now >= it->second.seen &&
      now - it->second.seen >= settle.to_chrono()) {
    return true;
  }
  pending_[block_id] = Pending{text, now};
  return false;
}

void InstructionTracker::mark_handled(const std::string& block_id) {
  pending_.erase(block_id);
  handled_.insert(block_id);
}

}  // namespace vorn_agent
