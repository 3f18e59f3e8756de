// The words that ask the agent to take back one of its runs, and the words that tell
// it to go ahead with a plan it proposed (--confirm).
//
// Instructions arrive lower-cased and trimmed (the text after "{name}:"). "undo",
// "undo that", "undo it", "undo the last run" name the agent's most recent run that is
// not yet undone; "undo {words}" the most recent whose instruction holds the words.
// "go", "yes", "do it" (a full stop or an exclamation mark after them allowed) carry
// out the last proposed plan. Pure functions of the text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorn_agent {

struct UndoRequest {
  std::optional<std::string> words;  // none: the most recent run
};

std::optional<UndoRequest> undo_request(std::string_view instruction);

bool is_go_ahead(std::string_view instruction);

}  // namespace vorn_agent
