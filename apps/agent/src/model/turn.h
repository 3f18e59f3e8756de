// Reading one response of a model conversation: its content blocks, the discovery
// calls to answer and the `plan` answer, or the reason the conversation ends.
//
// The parser takes any bytes: a body that is not JSON, nests deeper than
// kMaxResponseDepth, says "refusal" or breaks a rule of the turn ends in a failure
// text, never a crash.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "apps/agent/src/plan/plan.h"

namespace vorn_agent {

// Deeper nesting is refused before the body is parsed, so that nothing recursive
// ever walks an attacker's depth.
inline constexpr size_t kMaxResponseDepth = 64;

struct ToolCall {
  std::string id;
  std::string name;
  Json input;  // as received; an empty object when absent
};

struct Turn {
  Json content;                     // the response's whole content array, as received
  std::optional<Json> plan_input;   // the `plan` call's input, when the turn answers
  std::vector<ToolCall> discovery;  // the other tool calls, in order
};

// The Turn, or the failure text: "unreadable action response: {}", "the model
// declined the action request", "action response had no content blocks", "tool call
// had no id", "tool call had no name", "plan must be the only tool call in its turn",
// "the model neither discovered actions nor submitted a plan".
std::variant<Turn, std::string> parse_turn(std::string_view body);

// The deepest nesting of arrays and objects in `text`, read as JSON (brackets inside
// strings do not count); stops counting once past `limit`.
size_t json_depth(std::string_view text, size_t limit);

}  // namespace vorn_agent
