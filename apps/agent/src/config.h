// SessionConfig: the run configuration built once from the command line and
// kept by the room session for its whole life. It owns copies of all its text.
#pragma once

#include <optional>
#include <string>

#include "apps/agent/src/cli.h"
#include "host/common/duration.h"
#include "host/common/uuid.h"
#include "host/ui/permissions.h"

namespace vorn_agent {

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
};

// The agent's grants: its identity (kind "agent", its name) and the app's
// admission of it as "invited".
vorn_ui::permissions::PermissionContext build_permission_context(const Cli& cli);

SessionConfig build_session_config(const Cli& cli, vorn_ui::permissions::PermissionContext context);

}  // namespace vorn_agent
