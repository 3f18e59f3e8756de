// SessionConfig: the run configuration built once from the command line and
// kept by the room session for its whole life. It owns copies of all its text.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "apps/agent/src/startup/cli.h"
#include "host/common/duration.h"
#include "host/common/uuid.h"
#include "host/ui/permissions.h"

namespace vorn_agent {

// How long a brokered operation is waited for and followed. Fixed in production;
// the follow limit can be shortened through VORN_AGENT_FOLLOW_MS so process-level
// tests of a hanging provider do not take half a minute.
struct InvocationLimits {
  std::chrono::milliseconds answer{10'000};         // for the answer to the request
  std::chrono::milliseconds follow{30'000};         // after that answer
  std::chrono::milliseconds status_pause{50};       // before each status query
  std::chrono::milliseconds status_answer{10'000};  // for each status query's answer
};

struct SessionConfig {
  vorn_ui::permissions::PermissionContext permission_context;
  std::string app;
  std::string name;
  std::optional<std::string> endpoint;
  std::optional<std::string> record;
  vorn::Duration pace;
  vorn::Duration model_timeout;
  vorn::Duration await_document;  // zero waits forever
  vorn::Duration settle;          // zero acts on first sight
  vorn::Uuid workspace;           // the room id
  bool once = false;
  bool use_model = true;
  bool confirm = false;  // propose each plan and act on "{name}: go"
  InvocationLimits invocation;
};

// The agent's grants: its identity (kind "agent", its name) and the app's
// admission of it as "invited".
vorn_ui::permissions::PermissionContext build_permission_context(const Cli& cli);

inline constexpr char kFollowLimitVariable[] = "VORN_AGENT_FOLLOW_MS";
// The follow limit VORN_AGENT_FOLLOW_MS asks for: a decimal count of milliseconds
// up to one hour; anything else (or no variable) keeps the default.
std::optional<std::chrono::milliseconds> follow_limit_from_env(const char* value);

SessionConfig build_session_config(const Cli& cli, vorn_ui::permissions::PermissionContext context);

}  // namespace vorn_agent
