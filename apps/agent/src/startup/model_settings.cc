/*
 * Derives the model settings from the session configuration and the provider configuration found
 * through the environment. Each of the two entry points loads the provider configuration afresh,
 * and model_available does not consider --no-model, so callers have to combine it with
 * `use_model`.
 */
#include "apps/agent/src/startup/model_settings.h"

#include "host/model/gateway.h"

namespace vorn_agent {

std::optional<ModelProvider> model_provider_from(const model_providers::ProviderConfig& config) {
  const auto* profile = config.active_profile();
  if (!profile) return std::nullopt;
  const auto* descriptor = profile->selected_descriptor();
  if (!descriptor) return std::nullopt;
  // Copies the values out, because load_model_settings destroys the loaded configuration right
  // after this call.
  return ModelProvider{profile->key, profile->display_label(), descriptor->id,
                       *descriptor,  profile->tool_discovery,  profile->protocol};
}

ModelSettings load_model_settings(const SessionConfig& config, const vorn::EnvLookup& env) {
  ModelSettings settings;
  settings.timeout = config.model_timeout;
  settings.use_model = config.use_model;
  // A failed load is not an error: the provider stays empty while the timeout and the switch are
  // still set.
  if (auto loaded = model_providers::ProviderConfig::load(env)) {
    settings.provider = model_provider_from(*loaded);
  }
  return settings;
}

bool model_available(const vorn::EnvLookup& env) {
  auto config = model_providers::ProviderConfig::load(env);
  return config && vorn_model_gateway::available(*config, env);
}

}  // namespace vorn_agent
