// The model gateway: whether a language model can be reached with the configured
// provider. (The planning call itself comes with the model conversation.)
#pragma once

#include "host/model/provider_config.h"

namespace vorn_model_gateway {

// True when the active profile is complete (an endpoint, the "messages" protocol, a
// selected model that one of its descriptors has) and its key is present.
bool available(const model_providers::ProviderConfig& config,
               const model_providers::EnvLookup& env);
// The same for the configuration ProviderConfig::load() finds.
bool available();

}  // namespace vorn_model_gateway
