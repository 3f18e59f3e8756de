// The actions file of `vorn-room provide`: which actions a scripted provider
// publishes and how it answers each one's invocations.
//
//   {"provider_key": "7",
//    "actions": [{"app": "kitchen",                      (optional; default: the
//                                                          resource id's prefix)
//                 "record": {survey record, see host/actions/record_json.h},
//                 "outcome": "complete" | "fail" | "cancel" | "hang" | "refuse",
//                 "after_ms": 0,                          (optional)
//                 "output": {"resources": ["..."], "value": any JSON},  (optional)
//                 "reason": "..."}]}                      (fail and refuse need one)
//
// Unknown members are refused so that a misspelt one cannot silently change a test.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/actions/survey.h"
#include "host/common/error.h"
#include "host/wire/messages.h"

namespace vorn_room {

enum class ScriptedOutcome { kComplete, kFail, kCancel, kHang, kRefuse };

struct ScriptedAction {
  std::string app;
  vorn_actions::door::SurveyRecord record;
  ScriptedOutcome outcome = ScriptedOutcome::kComplete;
  std::chrono::milliseconds after{0};
  vorn_wire::ActionOutput output;
  std::optional<std::string> reason;
};

struct ProviderScript {
  std::string provider_key;
  std::vector<ScriptedAction> actions;
};

// Longest `after_ms` a script may ask for: one day.
inline constexpr int64_t kMaxAfterMs = 24 * 60 * 60 * 1000;
inline constexpr size_t kMaxScriptedActions = 4096;
inline constexpr size_t kMaxScriptBytes = 16u << 20;

// Reads an actions file's text; the error says which member is wrong and why.
vorn::Result<ProviderScript> parse_provider_script(std::string_view text);

// The terminal state a scripted action ends in; nullopt for hang and refuse.
std::optional<vorn_wire::InvocationState> terminal_state(const ScriptedAction& action);

}  // namespace vorn_room
