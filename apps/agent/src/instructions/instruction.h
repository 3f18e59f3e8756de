// Recognising an instruction addressed to the agent, and the rules that decide
// when a candidate paragraph is acted on.
//
// An instruction is a paragraph whose trimmed, lower-cased text starts with the
// agent's name in lower case and a colon; the instruction text is the rest,
// trimmed, so it is always lower case. Only blocks of kind "paragraph" qualify.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "host/common/clock.h"
#include "host/common/duration.h"

namespace vorn_agent {

// The instruction text of one block, or nullopt when it is not addressed to the agent.
std::optional<std::string> instruction_in(std::string_view kind, std::string_view text,
                                          std::string_view agent_name);

// The same instruction in the case the person wrote it (trimmed, after the name
// and colon), for the words it quotes; the lower-cased text when the opening does
// not lower-case to the prefix byte for byte.
std::string instruction_as_written(std::string_view text, std::string_view agent_name);

struct InstructionMatch {
  size_t index = 0;  // position of the paragraph among the blocks
  std::string instruction;
  bool typed_into = false;  // InstructionIndex::find_all: became one by an edit just now
};

// The first qualifying paragraph in document order. `Blocks` is any range of
// blocks with `kind` and `text` members.
template <typename Blocks>
std::optional<InstructionMatch> find_instruction(const Blocks& blocks,
                                                 std::string_view agent_name) {
  size_t index = 0;
  for (const auto& block : blocks) {
    if (auto text = instruction_in(block.kind, block.text, agent_name)) {
      return InstructionMatch{index, std::move(*text)};
    }
    ++index;
  }
  return std::nullopt;
}

// A person typing an instruction live is given at least this long after their last
// change before the agent acts on it, whatever the settle duration.
inline constexpr std::chrono::seconds kLiveTypingSettle{1};

// Which paragraphs were acted on and which are waiting to settle. A handled
// paragraph is never acted on again while the session lives.
//
// The settle rule: a candidate is acted on once its full text has stayed the same for
// the settle duration since the agent first saw it read so. A candidate that is being
// typed live (the agent saw its instruction empty, saw its text change, saw it typed
// into an existing paragraph, or first saw it after looking away) waits at least
// kLiveTypingSettle. An empty instruction
// is never acted on. With a settle duration of zero, an instruction that arrives whole
// is acted on at first sight.
class InstructionTracker {
 public:
  enum class Verdict { kAct, kWait, kHandled };

  struct Pending {
    std::string text;            // the paragraph's full text when last checked
    vorn::Clock::Instant since;  // when the agent first saw it read `text`
    bool live = false;           // being typed: waits at least kLiveTypingSettle
    bool empty = false;          // its instruction is empty: never acted on
    bool current = false;        // a candidate at the latest look
  };

  bool is_handled(const std::string& block_id) const { return handled_.count(block_id) > 0; }

  // Starts a look over the document's candidates. `looked_away`: the agent was not
  // examining the document while changes came in (it was carrying out a run), so a
  // candidate it has not seen before may have been typed meanwhile.
  void begin_look(bool looked_away);
  // The settle rule for candidate paragraph `block_id` with full text `text`, whose
  // instruction is `empty` or not; `typed_into` when it is known to have been typed
  // into rather than to have arrived whole. Records what was seen.
  Verdict check(const std::string& block_id, const std::string& text, bool empty, bool typed_into,
                vorn::Clock::Instant now, vorn::Duration settle);

  // Drops the pending entry and marks the paragraph handled.
  void mark_handled(const std::string& block_id);

  // When the earliest candidate of the latest look settles, if its text stays the
  // same; nullopt when none is waiting to.
  std::optional<vorn::Clock::Instant> next_due(vorn::Duration settle) const;

  const std::map<std::string, Pending>& pending() const { return pending_; }

 private:
  std::chrono::nanoseconds wait_for(const Pending& entry, vorn::Duration settle) const;

  std::set<std::string> handled_;
  std::map<std::string, Pending> pending_;
  bool looked_away_ = false;
};

}  // namespace vorn_agent
