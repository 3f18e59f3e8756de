// What the agent and the logs say about one word-processor action: a short
// description, and whether it can add characters to a block's text. Plain functions.
#pragma once

#include <string>

#include "apps/word-processor/src/action.h"

namespace word_processor {

// "splice text (+5 -3)", "set style heading", "insert table 3x2", "insert paragraph",
// "remove 2 block(s)"; any other action by its variant's name.
std::string describe_action(const WordProcessorAction& action);

// True for the actions that never add characters to any block's text.
bool inserts_no_text(const WordProcessorAction& action);

}  // namespace word_processor
