/*
 * Finds the instruction in a paragraph addressed to the agent and decides when the paragraph has
 * been still for long enough to act on. The text functions keep no state, while InstructionTracker
 * remembers paragraphs from one look to the next. A look starts with begin_look, then check is
 * called for the candidates, and next_due tells when to look again. Once a paragraph is passed to
 * mark_handled, check no longer lets it be acted on.
 */
#include "apps/agent/src/instructions/instruction.h"

#include <algorithm>

#include "host/common/text.h"

namespace vorn_agent {

// For an agent named "Bob", " Bob: Say Hi " gives "say hi". A bare "Bob:" gives an empty string,
// not nullopt: it is addressed to the agent but has nothing in it yet.
std::optional<std::string> instruction_in(std::string_view kind, std::string_view text,
                                          std::string_view agent_name) {
  if (kind != "paragraph") return std::nullopt;
  std::string prefix = vorn::text::to_lower(agent_name) + ":";
  std::string lowered = vorn::text::to_lower(vorn::text::trim(text));
  // A text shorter than the prefix compares as unequal, so the substr below cannot start past the
  // end.
  if (lowered.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  return std::string(vorn::text::trim(std::string_view(lowered).substr(prefix.size())));
}

std::string instruction_as_written(std::string_view text, std::string_view agent_name) {
  const std::string prefix = vorn::text::to_lower(agent_name) + ":";
  const std::string_view trimmed = vorn::text::trim(text);
  // Lower-casing may change a character's length: find where the prefix ends in
  // the text as written by lower-casing growing openings.
  for (size_t end = 1; end <= trimmed.size(); ++end) {
    // In UTF-8 the bytes after a character's first have the form 10xxxxxx. Ending the opening
    // before such a byte would hand to_lower a broken character.
    const bool inside_character =
        end < trimmed.size() && (static_cast<unsigned char>(trimmed[end]) & 0xC0) == 0x80;
    if (inside_character) continue;
    std::string opening = vorn::text::to_lower(trimmed.substr(0, end));
    // Still too short to decide. Once the opening is as long as the prefix or longer, it either
    // matches or the search is over.
    if (opening.size() < prefix.size()) continue;
    if (opening == prefix) return std::string(vorn::text::trim(trimmed.substr(end)));
    break;
  }
  // The fallback cuts the lower-cased text at the prefix's length. The min matters for a text
  // shorter than the prefix, where substr would throw.
  std::string lowered = vorn::text::to_lower(trimmed);
  return std::string(
      vorn::text::trim(std::string_view(lowered).substr(std::min(prefix.size(), lowered.size()))));
}

// Entries are only marked as not current, not erased, so a candidate that shows up again in this
// look keeps its text and its waiting time.
void InstructionTracker::begin_look(bool looked_away) {
  looked_away_ = looked_away;
  for (auto& [id, entry] : pending_) entry.current = false;
}

InstructionTracker::Verdict InstructionTracker::check(const std::string& block_id,
                                                      const std::string& text, bool empty,
                                                      bool typed_into, vorn::Clock::Instant now,
                                                      vorn::Duration settle) {
  if (is_handled(block_id)) return Verdict::kHandled;
  // try_emplace leaves an existing entry alone, so `since` still holds the time of the first sight
  // of this text.
  auto [it, first_sight] =
      pending_.try_emplace(block_id, Pending{text, now, looked_away_ || typed_into});
  Pending& entry = it->second;
  // Any change of text restarts the wait and marks the entry as live. The new Pending also resets
  // `current` and `empty`, which is why they are set after this line.
  if (!first_sight && entry.text != text) entry = Pending{text, now, true};
  entry.current = true;
  entry.empty = empty;
  if (empty) {
    entry.live = true;
    return Verdict::kWait;
  }
  // A clock that stepped back counts as no time passed.
  if (now < entry.since || now - entry.since < wait_for(entry, settle)) return Verdict::kWait;
  return Verdict::kAct;
}

// Gives the earliest settling time among the latest look's candidates, by the same wait that check
// applies. Empty instructions are passed over because time alone never makes them ready.
std::optional<vorn::Clock::Instant> InstructionTracker::next_due(vorn::Duration settle) const {
  std::optional<vorn::Clock::Instant> due;
  for (const auto& [id, entry] : pending_) {
    if (!entry.current || entry.empty) continue;
    const auto wait = wait_for(entry, settle);
    // Saturates: a settle duration of centuries is never due.
    if (wait > vorn::Clock::Instant::max() - entry.since) continue;
    // The check above guarantees that this sum fits.
    const auto at = entry.since + std::chrono::duration_cast<vorn::Clock::Instant::duration>(wait);
    if (!due || at < *due) due = at;
  }
  return due;
}

std::chrono::nanoseconds InstructionTracker::wait_for(const Pending& entry,
                                                      vorn::Duration settle) const {
  const auto wait = settle.to_chrono();
  // With a settle of 300 ms a live entry waits 1 s and any other 300 ms; with a settle of 5 s both
  // wait 5 s.
  return entry.live ? std::max<std::chrono::nanoseconds>(wait, kLiveTypingSettle) : wait;
}

// Erasing the entry also takes the paragraph out of next_due, so it cannot cause another wake-up.
void InstructionTracker::mark_handled(const std::string& block_id) {
  pending_.erase(block_id);
  handled_.insert(block_id);
}

}  // namespace vorn_agent
