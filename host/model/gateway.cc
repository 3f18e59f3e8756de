#include "host/model/gateway.h"

namespace vorn_model_gateway {

bool available(const model_providers::ProviderConfig& config,
               const model_providers::EnvLookup& env) {
  const auto* profile = config.active_profile();
  if (!profile || profile->endpoint.empty() || profile->protocol != "messages") return false;
  if (!profile->selected_descriptor()) return false;
  return model_providers::read_api_key(*profile, env).has_value();
}

bool available() {
  const auto env = model_providers::process_env();
  auto config = model_providers::ProviderConfig::load(env);
  return config && available(*config, env);
}

}  // namespace vorn_model_gateway
