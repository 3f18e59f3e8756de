// Model provider configuration: which model providers this user has set up and which
// one is active, read from a JSON file:
//   $VORN_PROVIDERS, else $XDG_CONFIG_HOME/vorn/providers.json,
//   else $HOME/.config/vorn/providers.json.
//
//   { "active": "main",
//     "profiles": [ { "key": "main", "label": "Main provider",
//         "endpoint": "https://api.example.test", "protocol": "messages",
//         "tool_discovery": true, "local_analysis": false,
//         "api_key_env": "VORN_MODEL_KEY",          (or "api_key_file": "/path")
//         "selected_model": "model-x",
//         "models": [ { "id": "model-x", "label": "Model X", "revision": "" } ] } ] }
//
// The file never holds a key: a profile names the environment variable or the key
// file (mode 0600 or stricter) that does. Keys are never logged or shown.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/common/env.h"
#include "host/common/error.h"

namespace model_providers {

// Looks up an environment variable; nullopt when unset. Injected so tests need not
// touch the process environment.
using EnvLookup = vorn::EnvLookup;
using vorn::process_env;

struct ModelDescriptor {
  std::string id;
  std::string label;
  std::string revision;

  // "Model X", "Model X (2025-01)" with a revision, the id when there is no label.
  std::string display_label() const;
};

struct ProviderProfile {
  std::string key;
  std::string label;
  std::string endpoint;
  std::string protocol = "messages";
  bool tool_discovery = false;
  bool local_analysis = false;
  std::optional<std::string> api_key_env;
  std::optional<std::string> api_key_file;
  std::optional<std::string> selected_model;
  std::vector<ModelDescriptor> models;

  // The label, or the key when the label is empty.
  std::string display_label() const;
  // The descriptor whose id equals the selected model exactly, or null.
  const ModelDescriptor* selected_descriptor() const;
};

class ProviderConfig {
 public:
  // The configuration from the usual place. nullopt when there is no file (not an
  // error) or when it does not parse (logged once per file at WARN, with the path and
  // the parse error).
  static std::optional<ProviderConfig> load(const EnvLookup& env = process_env());
  // Where load() looks.
  static std::optional<std::filesystem::path> config_path(const EnvLookup& env);
  static vorn::Result<ProviderConfig> parse(std::string_view json_text);

  // The profile named by "active", or null.
  const ProviderProfile* active_profile() const;

  std::optional<std::string> active;
  std::vector<ProviderProfile> profiles;
};

// The profile's API key from its environment variable or key file; nullopt when
// absent. A key file that group or others may read is refused with a WARN.
std::optional<std::string> read_api_key(const ProviderProfile& profile, const EnvLookup& env);

}  // namespace model_providers
