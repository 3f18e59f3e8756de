/*
 * Tries one matcher on the blocks in order and stops at the first hit, so the returned index is a
 * position in the whole list, headings and other kinds included.
 */
#include "apps/agent/src/instructions/search.h"

#include "apps/agent/src/instructions/instruction_index.h"

namespace vorn_agent {

std::optional<InstructionMatch> first_instruction(const crdt::Document& doc,
                                                  const folio::model::Model& model,
                                                  const folio::model::BlockList& blocks,
                                                  std::string_view agent_name) {
  const InstructionMatcher matcher(agent_name);
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (auto instruction = matcher(doc, model, blocks[i])) {
      return InstructionMatch{i, std::move(*instruction)};
    }
  }
  return std::nullopt;
}

bool holds_instruction(const crdt::Document& doc, std::string_view agent_name) {
  auto model = folio::model::open(doc);
  // A document that cannot be opened or materialized yields false too, the same answer as one
  // without an instruction.
  if (!model.ok()) return false;
  auto blocks = folio::model::materialize(doc, *model);
  return blocks.ok() && first_instruction(doc, *model, *blocks, agent_name).has_value();
}

}  // namespace vorn_agent
