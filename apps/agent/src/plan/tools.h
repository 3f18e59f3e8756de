// The four tools a language model is offered: three that discover what the room
// offers (list_applications, list_operations, describe_operation) and `plan`,
// which submits the answer.
//
// tool_definitions writes the tool array word for word, members in insertion
// order; the `plan` tool's operation enum is the conversation's returned ids, so
// it grows as listings show ids. run_tool answers one discovery call in text and
// never fails (listing.h holds the answers).
#pragma once

#include <string>
#include <string_view>

#include "apps/agent/src/plan/listing.h"
#include "apps/agent/src/plan/plan.h"
#include "host/actions/json.h"

namespace vorn_agent {

vorn_actions::Json tool_definitions(const ReturnedIds& returned, size_t step_cap = kStepCap);

// Dispatches on the tool name; an unknown name is answered
// "There is no tool called {name}.". Extends `returned` with every id shown.
std::string run_tool(std::string_view name, const vorn_actions::Json& input, const RoomView& room,
                     ReturnedIds& returned);

}  // namespace vorn_agent
