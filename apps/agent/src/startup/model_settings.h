// The language-model settings of one agent process: the provider and model the
// active provider profile selects, the conversation's time budget, and whether
// --no-model switched the model off. Built once at start-up; plain values.
#pragma once

#include <optional>
#include <string>

#include "apps/agent/src/startup/config.h"
#include "host/common/duration.h"
#include "host/common/env.h"
#include "host/model/provider_config.h"

namespace vorn_agent {

// The provider profile and model the model conversation will use.
struct ModelProvider {
  std::string profile_key;
  std::string profile_label;  // ProviderProfile::display_label
  std::string model;          // the selected model's id, sent as "model"
  model_providers::ModelDescriptor descriptor;
  bool tool_discovery = false;
  std::string protocol = "messages";  // the profile's protocol, passed to the gateway
};

struct ModelSettings {
  std::optional<ModelProvider> provider;  // absent: no usable configuration
  vorn::Duration timeout;                 // the whole model conversation's budget
  bool use_model = true;                  // false with --no-model
};

// The provider of the active profile, when that profile selects a model that one of
// its descriptors names (compared exactly); otherwise none.
std::optional<ModelProvider> model_provider_from(const model_providers::ProviderConfig& config);
// The settings for `config`, with the provider configuration found through `env`.
ModelSettings load_model_settings(const SessionConfig& config, const vorn::EnvLookup& env);
// Whether the active profile of the provider configuration `env` leads to is complete
// and its key is present.
bool model_available(const vorn::EnvLookup& env);

}  // namespace vorn_agent
