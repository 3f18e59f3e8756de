// The text of a model conversation's first user message: an excerpt of the shared
// document (its first 60 blocks, each cut to 200 characters) and the instruction.
#pragma once

#include <string>
#include <string_view>

#include "host/folio/model.h"

namespace vorn_agent {

inline constexpr size_t kExcerptBlocks = 60;
inline constexpr size_t kExcerptBlockChars = 200;

// "The shared document as it stands:\n\n", one "{n}. {kind}: {text}\n" per block
// (text trimmed, cut with "…" appended when longer), then
// "\nThe instruction asks for:\n\n{instruction trimmed}\n".
std::string first_message_text(std::string_view instruction, const folio::model::BlockList& blocks);

}  // namespace vorn_agent
