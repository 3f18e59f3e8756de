// One request of a model conversation: the model, the token limit, the system text,
// the four tools (the `plan` tool's enum being the conversation's returned ids) and
// the messages so far, members in that order.
#pragma once

#include <string>

#include "apps/agent/src/plan/plan.h"

namespace vorn_agent {

inline constexpr int kMaxTokens = 4096;
inline constexpr char kSystemText[] =
    "Drive Vorn exclusively through the resource/action tools. Discover before planning. "
    "Preserve every argument's declared JSON type. Never invent an operation id or parameter.";

// {"model", "max_tokens", "system", "tools", "messages"}. `messages` is the array of
// {"role", "content"} objects.
Json build_request(const std::string& model, const ReturnedIds& returned, const Json& messages,
                   size_t step_cap = kStepCap);

// The request as sent: compact JSON, invalid UTF-8 replaced rather than refused.
std::string request_text(const Json& request);

}  // namespace vorn_agent
