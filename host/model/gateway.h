// The model gateway: whether a language model can be reached with the configured
// provider, and the planning call that sends one request of a model conversation.
//
// plan() POSTs the request to the profile's `{endpoint}/v1/messages` (protocol
// "messages") with the key in the `x-api-key` header and nowhere else: the key is
// never logged, never part of an error text. The timeout is the total budget of the
// call: a request turned away as overloaded (HTTP 429, 503, 529) or refused at
// connect is repeated after a short jittered backoff (about 100, 200, 400 ms) only
// while the budget allows, and the call never outlasts it. Each HTTP exchange logs
// one DEBUG event (target `vorn_model_gateway`) with its duration, status and the
// token usage the provider reported. Single-threaded per call; no state is kept.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "host/common/clock.h"
#include "host/common/duration.h"
#include "host/model/http.h"
#include "host/model/provider_config.h"

namespace vorn_model_gateway {

// True when the active profile is complete (an endpoint, the "messages" protocol, a
// selected model that one of its descriptors has) and its key is present.
bool available(const model_providers::ProviderConfig& config,
               const model_providers::EnvLookup& env);
// The same for the configuration ProviderConfig::load() finds.
bool available();

// Why a planning call brought no response body. The display text names the cause
// ("the call timed out", "the provider answered HTTP 401: invalid x-api-key
// (authentication_error)") and never holds the key.
struct ClientError {
  std::string text;
  long status = 0;  // the provider's HTTP status, 0 when none came

  const std::string& display() const { return text; }
};

// The response body of a 2xx answer, or why there is none.
using PlanResult = std::variant<std::string, ClientError>;

// A response body longer than this ends the call with a ClientError.
inline constexpr size_t kMaxResponseBytes = 4 * 1024 * 1024;

// What plan() reaches outside itself, injected so its limits can be tested.
struct GatewayIo {
  HttpTransport& http;
  vorn::Clock& clock;
  std::function<double()> jitter;  // uniform in [0, 1); scales each backoff by 0.75..1.25
};

// Sends `request_json` for the profile named `profile_key` of `config`.
PlanResult plan(const std::string& request_json, std::string_view profile_key,
                std::string_view model_id, std::string_view protocol, vorn::Duration timeout,
                const model_providers::ProviderConfig& config,
                const model_providers::EnvLookup& env, GatewayIo io);

// The same with the configuration ProviderConfig::load() finds, libcurl and the
// system clock.
PlanResult plan(const std::string& request_json, std::string_view profile_key,
                std::string_view model_id, std::string_view protocol, vorn::Duration timeout);

}  // namespace vorn_model_gateway
