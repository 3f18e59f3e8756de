// Whether a verified local image-analysis model is ready on this device, from the
// model provider configuration.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/model/provider_config.h"

namespace photos {

inline constexpr std::string_view kVisionNotReady =
    "No verified local image-analysis model is ready. Install and start one in Settings.";

struct LocalVisionStatus {
  bool ready = false;
  std::string model_label;  // the ready model's display label
  std::string reason;       // kVisionNotReady when not ready

  static LocalVisionStatus not_ready() { return {false, "", std::string(kVisionNotReady)}; }
};

// Ready when the active profile is marked for local analysis, its endpoint is an
// http or https URL without credentials on a loopback host (127.x.x.x, ::1,
// localhost), and its selected model has a descriptor with a 40- or
// 64-hex-digit revision. No configuration counts as not ready.
LocalVisionStatus local_vision_status(const std::optional<model_providers::ProviderConfig>& config);
// The same for the configuration loaded from its usual place.
LocalVisionStatus local_vision_status();

}  // namespace photos
