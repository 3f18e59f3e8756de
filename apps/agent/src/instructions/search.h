// Searching a whole document for the instruction addressed to the agent.
#pragma once

#include <optional>
#include <string_view>

#include "apps/agent/src/instructions/instruction.h"
#include "host/crdt/document.h"
#include "host/folio/model.h"

namespace vorn_agent {

// The first paragraph of `blocks` (the Body of `doc` as materialized through
// `model`) addressed to `agent_name`, as find_instruction (instruction.h) finds it,
// passing over the agent's own words (written_by_agent) and lower-casing a
// paragraph whole only when its opening could carry the name (InstructionMatcher).
std::optional<InstructionMatch> first_instruction(const crdt::Document& doc,
                                                  const folio::model::Model& model,
                                                  const folio::model::BlockList& blocks,
                                                  std::string_view agent_name);

// Whether `doc` holds a paragraph addressed to `agent_name`.
bool holds_instruction(const crdt::Document& doc, std::string_view agent_name);

}  // namespace vorn_agent
