// Recognising an instruction addressed to the agent, and the rules that decide
// when a candidate paragraph is acted on.
//
// An instruction is a paragraph whose trimmed, lower-cased text starts with the
// agent's name in lower case and a colon; the instruction text is the rest,
// trimmed, so it is always lower case. Only blocks of kind "paragraph" qualify.
#pragma once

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

// Which paragraphs were acted on and which are waiting to settle. A handled
// paragraph is never acted on again while the session lives.
class InstructionTracker {
 public:
  struct Pending {
    std::string text;  // the paragraph's full text when last checked
    vorn::Clock::Instant seen;
  };

  bool is_handled(const std::string& block_id) const { return handled_.count(block_id) > 0; }

  // The settle rule: true when the paragraph has stayed `text` for at least
  // `settle` since its previous check. Otherwise records (text, now) and answers false.
  bool settled(const std::string& block_id, const std::string& text, vorn::Clock::Instant now,
               vorn::Duration settle);

  // Drops the pending entry and marks the paragraph handled.
  void mark_handled(const std::string& block_id);

  const std::map<std::string, Pending>& pending() const { return pending_; }

 private:
  std::set<std::string> handled_;
  std::map<std::string, Pending> pending_;
};

}  // namespace vorn_agent
