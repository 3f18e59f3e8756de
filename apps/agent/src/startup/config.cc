/*
 * Turns a parsed Cli into what a session runs on: its capabilities, a SessionConfig with the
 * millisecond counts as Durations, and, separately, a follow limit read from an environment value.
 */
#include "apps/agent/src/startup/config.h"

#include <utility>

namespace vorn_agent {

vorn_ui::permissions::PermissionContext build_permission_context(const Cli& cli) {
  using namespace vorn_ui::permissions;
  return PermissionContext::from_capabilities({IdentityCapability{"agent", cli.name}},
                                              {AdmissionCapability{cli.app, cli.name, "invited"}});
}

SessionConfig build_session_config(const Cli& cli,
                                   vorn_ui::permissions::PermissionContext context) {
  SessionConfig config;
  config.permission_context = std::move(context);
  config.app = cli.app;
  config.name = cli.name;
  config.endpoint = cli.endpoint;
  config.record = cli.record;
  config.pace = vorn::Duration::from_millis(cli.pace_ms);
  config.model_timeout = vorn::Duration::from_millis(cli.model_timeout_ms);
  config.await_document = vorn::Duration::from_millis(cli.await_document_ms);
  config.settle = vorn::Duration::from_millis(cli.settle_ms);
  config.workspace = cli.workspace;
  config.once = cli.once;
  config.use_model = !cli.no_model;
  config.confirm = cli.confirm;
  // config.invocation still holds its defaults here, as no Cli field feeds it.
  return config;
}

std::optional<std::chrono::milliseconds> follow_limit_from_env(const char* value) {
  if (value == nullptr || *value == '\0') return std::nullopt;
  uint64_t ms = 0;
  for (const char* c = value; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return std::nullopt;
    ms = ms * 10 + static_cast<uint64_t>(*c - '0');
    // Checked after each digit, so ms is at most 3,600,000 before the next multiplication and
    // cannot overflow. For 3600001, ms is 360000 after six digits and 3600001 after the seventh,
    // which ends the parse.
    if (ms > 3'600'000) return std::nullopt;
  }
  return std::chrono::milliseconds(ms);
}

}  // namespace vorn_agent
