// A providers file is whatever the user (or anything that can write to their config
// folder) put there: it parses or gives an error, and a parsed one yields the agent's
// model settings without crashing.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "apps/agent/src/startup/model_settings.h"
#include "host/model/gateway.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto config = model_providers::ProviderConfig::parse(text);
  if (!config.ok()) return 0;
  auto env = [](const char*) -> std::optional<std::string> { return std::string("key"); };
  (void)vorn_model_gateway::available(*config, env);
  if (auto provider = vorn_agent::model_provider_from(*config)) {
    (void)provider->descriptor.display_label();
  }
  for (const auto& profile : config->profiles) {
    (void)profile.display_label();
    (void)profile.selected_descriptor();
    for (const auto& model : profile.models) (void)model.display_label();
  }
  return 0;
}
