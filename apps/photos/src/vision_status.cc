/*
 * Decides whether pictures can be analysed by a model on this machine. The active provider profile
 * must allow local analysis, point at a loopback endpoint and have a selected model with a full
 * hex revision. A requirement that fails yields the same not-ready status, so callers cannot tell
 * which one it was.
 */
#include "apps/photos/src/vision_status.h"

#include <algorithm>
#include <cctype>

#include "host/common/url.h"

namespace photos {
namespace {

bool is_hex_revision(std::string_view revision) {
  if (revision.size() != 40 && revision.size() != 64) return false;
  return std::all_of(revision.begin(), revision.end(),
                     [](unsigned char c) { return std::isxdigit(c) != 0; });
}

// Only `text` is lowered, so `prefix` must be given in lower case.
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

// An http(s) URL without credentials whose host is a loopback host. An http URL
// is parsed as https: both are special schemes with the same host parsing, and
// only the default port differs.
bool is_loopback_endpoint(std::string_view endpoint) {
  // `rest` is a view into this copy, which must therefore stay alive and unchanged.
  std::string text(endpoint);
  size_t start = text.find_first_not_of(" \t\n\r\f\v");
  if (start == std::string::npos) return false;
  std::string_view rest = std::string_view(text).substr(start);
  std::string as_https;
  if (starts_with_nocase(rest, "http:")) {
    as_https = "https:" + std::string(rest.substr(5));
  } else if (starts_with_nocase(rest, "https:")) {
    as_https = std::string(rest);
  } else {
    return false;
  }
  auto url = vorn::url::parse_https_or_mailto(as_https);
  if (!url || url->scheme != "https" || !url->username.empty() || !url->password.empty() ||
      !url->host) {
    return false;
  }
  const std::string& host = *url->host;
  // These two must match exactly, so "localhost.example.com" fails here and in the numeric test
  // below, which likewise turns away names such as "127.example.com".
  if (host == "localhost" || host == "[::1]") return true;
  // The parser serialises an IPv4 host as four decimal parts.
  return host.starts_with("127.") && std::count(host.begin(), host.end(), '.') == 3 &&
         std::all_of(host.begin(), host.end(),
                     [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

}  // namespace

LocalVisionStatus local_vision_status(
    const std::optional<model_providers::ProviderConfig>& config) {
  if (!config) return LocalVisionStatus::not_ready();
  const auto* profile = config->active_profile();
  // The null check comes first because the later tests read through `profile`.
  if (!profile || !profile->local_analysis || !is_loopback_endpoint(profile->endpoint) ||
      !profile->selected_model) {
    return LocalVisionStatus::not_ready();
  }
  const auto* model = profile->selected_descriptor();
  if (!model || !is_hex_revision(model->revision)) return LocalVisionStatus::not_ready();
  return {true, model->display_label(), ""};
}

LocalVisionStatus local_vision_status() {
  return local_vision_status(model_providers::ProviderConfig::load());
}

}  // namespace photos
