/*
 * Builds the message by appending to one string, numbered excerpt lines first and the instruction
 * last.
 */
#include "apps/agent/src/model/first_message.h"

#include "host/common/text.h"

namespace vorn_agent {

std::string first_message_text(std::string_view instruction,
                               const folio::model::BlockList& blocks) {
  std::string text = "The shared document as it stands:\n\n";
  const size_t shown = std::min(blocks.size(), kExcerptBlocks);
  for (size_t i = 0; i < shown; ++i) {
    const auto& block = blocks[i];
    const std::string_view trimmed = vorn::text::trim(block.text);
    const std::string_view cut = vorn::text::take_chars(trimmed, kExcerptBlockChars);
    text += std::to_string(i + 1) + ". " + block.kind + ": ";
    text += cut;
    // Both views come from the same trimmed text, so a smaller byte size means characters were
    // dropped. A text of exactly 200 characters gets no ellipsis.
    if (cut.size() < trimmed.size()) text += "\u2026";
    text += "\n";
  }
  text += "\nThe instruction asks for:\n\n";
  text += vorn::text::trim(instruction);
  text += "\n";
  return text;
}

}  // namespace vorn_agent
