// The model settings prepared once at start-up and kept in the room session: which
// provider profile and model a model conversation uses, its time budget and whether
// a model may be used at all.
#pragma once

#include <optional>
#include <string>

#include "host/common/duration.h"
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

}  // namespace vorn_agent
