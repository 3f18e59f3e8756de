/*
 * Turns a configuration into a joined room session. connect_and_join() picks a transport, starts
 * the collaboration manager on it and hands that to join(), which joins the route, asks for the
 * document, announces an idle presence and then decides whether a model is live. Each step returns
 * its error at once, so a session exists only when the whole sequence succeeded. Having no model
 * is not an error: it is logged and the session is built with model_live false.
 */
#include "apps/agent/src/room/session.h"

#include <utility>

#include "apps/agent/src/startup/transport.h"
#include "host/common/log.h"

namespace vorn_agent {
namespace {

constexpr const char* kTarget = "vorn_agent::session";

// A provider file without its key is a set-up step left undone, not a failure: say
// where the key was looked for.
void explain_missing_key(const vorn::EnvLookup& env) {
  // Stays silent when the configuration does not load, no profile is active or the key can be
  // read; only a profile whose key is absent gets the hint.
  auto loaded = model_providers::ProviderConfig::load(env);
  const auto* profile = loaded ? loaded->active_profile() : nullptr;
  if (profile == nullptr || model_providers::read_api_key(*profile, env)) return;
  vorn::log::info(kTarget,
                  "the model provider has no key; set the variable or make the key file named "
                  "here",
                  {{"profile", profile->key},
                   {"variable", vorn::log::debug_optional(profile->api_key_env)},
                   {"key_file", vorn::log::debug_optional(profile->api_key_file)}});
}

}  // namespace

// The replicas take their author from link.config, because config has already been moved into
// link; this relies on link being declared before replicas.
RoomSession::RoomSession(SessionConfig config, RoomWire wire, ModelSettings model_settings_in,
                         bool live)
    : link(std::move(config), std::move(wire)),
      replicas(link.config.name),
      model_settings(std::move(model_settings_in)),
      model_live(live) {}

vorn::Result<vorn::UniqueFd> open_transport(const SessionConfig& config,
                                            const char* inherited_env) {
  if (config.endpoint) return connect_typed_endpoint(*config.endpoint);
  return adopt_inherited_socket(inherited_env);
}

vorn::Result<RoomSession> join(SessionConfig config, CollaborationManager manager,
                               vorn::Clock& clock, const vorn::EnvLookup& env) {
  const vorn_wire::Route route{config.app, config.workspace.to_string(), config.record};
  VORN_TRY(manager.join_route(route));
  RoomWire wire(std::move(manager), clock);
  VORN_TRY(wire.request_document());
  VORN_TRY(wire.send(
      vorn_wire::Presence{"", vorn_wire::RoomLocation{route.room_id}, vorn_wire::Idle{}}));
  vorn::log::info(kTarget, "joined the room; waiting for the document",
                  {{"transport", config.endpoint ? "typed-endpoint" : "VORN_SVC_COLLAB_FD"},
                   {"app", config.app},
                   {"room", route.room_id},
                   {"record", vorn::log::debug_optional(config.record)},
                   {"name", config.name}});

  ModelSettings model = load_model_settings(config, env);
  const bool live = model.use_model && model.provider && model_available(env);
  std::optional<std::string> model_id;
  if (model.provider) model_id = model.provider->model;
  vorn::log::info(kTarget,
                  live ? "action choice: a model chooses from the app's exported actions"
                       : "action choice: no model available; the keyword vocabulary chooses",
                  {{"live", live ? "true" : "false"},
                   {"model", vorn::log::debug_optional(model_id)},
                   {"timeout_ms", std::to_string(config.model_timeout.as_millis())}});
  // Model use was wanted and a provider named, so only availability failed; a missing key is one
  // possible reason.
  if (model.use_model && model.provider && !live) explain_missing_key(env);
  // config is moved only here, since the steps above still read it.
  return RoomSession(std::move(config), std::move(wire), std::move(model), live);
}

vorn::Result<RoomSession> connect_and_join(SessionConfig config, const vorn::EnvLookup& env,
                                           vorn::Clock& clock) {
  // Checked before any transport is opened, so a nameless agent never connects.
  if (config.name.empty()) return vorn::Error("agent connection needs an id");
  // The optional stays in a local so that the c_str() pointer lives through open_transport().
  const auto inherited = env(kCollabFdVariable);
  VORN_ASSIGN_OR_RETURN(auto fd, open_transport(config, inherited ? inherited->c_str() : nullptr));
  VORN_ASSIGN_OR_RETURN(
      auto manager, CollaborationManager::for_route_from(
                        std::move(fd), {config.app, config.workspace.to_string(), config.record},
                        config.name, "agent", std::nullopt)
                        .context(config.endpoint ? "start typed collaboration client"
                                                 : "connect through VORN_SVC_COLLAB_FD"));
  return join(std::move(config), std::move(manager), clock, env);
}

}  // namespace vorn_agent
