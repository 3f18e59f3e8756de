/*
 * Checks whether the configured provider can be used and sends one planning request to it, with
 * repeats inside a time budget. plan() validates profile, protocol, key and URL in turn and
 * returns a ClientError before anything is sent if one fails; then send() runs the exchanges
 * through the injected transport and clock. error_for() turns a bad response into text, from which
 * send() removes the key. available() runs the same URL check as plan(), so the two agree on which
 * endpoints are refused. The overloads without a configuration load one using the process
 * environment.
 */
#include "host/model/gateway.h"

#include <array>
#include <nlohmann/json.hpp>
#include <random>

#include "host/common/log.h"
#include "host/model/curl_api.h"

namespace vorn_model_gateway {
namespace {

constexpr const char* kTarget = "vorn_model_gateway";
// Base pauses before the second, third and fourth tries. The length of the array also sets the
// limit: send() gives up after one try more than it has entries, here four.
constexpr std::array<int, 3> kBackoffMs = {100, 200, 400};
constexpr size_t kMessageCap = 300;  // characters of a provider's error message kept
constexpr std::chrono::hours kLongestBudget{24 * 365};

using Json = nlohmann::json;
using std::chrono::milliseconds;

ClientError failure(std::string text, long status = 0) {
  return ClientError{std::move(text), status};
}

// Replaces every occurrence of the key, so that a provider echoing it back does not
// carry it into a log or a reply.
std::string redacted(std::string text, const std::string& key) {
  // An empty key matches at every position, and the loop below would never end.
  if (key.empty()) return text;
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
    text.replace(at, key.size(), "[redacted]");
  }
  return text;
}

// Cuts at a character boundary.
std::string capped(const std::string& text, size_t max_chars) {
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character and are not counted. For "héllo" and a limit
    // of 2, the count stands at 2 when the first l is met at byte 3, and the result is "hé…". A
    // text of exactly max_chars characters comes back whole.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && chars++ == max_chars) {
      return text.substr(0, i) + "\u2026";
    }
  }
  return text;
}

// The key is pasted into a header line, where a CR or LF would end the line and start another
// header. Tab is refused too; bytes from 0x80 up pass.
bool header_safe(const std::string& value) {
  for (unsigned char c : value) {
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

bool loopback(const std::string& host) {
  return host == "localhost" || host == "[::1]" || host == "::1" || host.rfind("127.", 0) == 0;
}

// The messages URL of an endpoint. Plain http would send the key in the clear, so it
// is accepted only to this machine (the loopback address a local provider uses).
std::variant<std::string, ClientError> messages_url(std::string endpoint) {
  while (!endpoint.empty() && endpoint.back() == '/') endpoint.pop_back();
  std::string url = endpoint + "/v1/messages";
  std::string why;
  const CurlApi* api = curl_api(why);
  if (api == nullptr) return failure("the provider cannot be reached without libcurl: " + why);
  CURLU* parsed = api->url();
  std::string scheme, host;
  // The host comes from libcurl's own parser, not from a search of the text: what stands before an
  // @ is user information, and the parser returns the host after it. If parsing fails, both
  // strings stay empty and the check below reports it.
  if (api->url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* part = nullptr;
    if (api->url_get(parsed, CURLUPART_SCHEME, &part, 0) == CURLUE_OK) scheme = part;
    api->free_part(part);
    part = nullptr;
    if (api->url_get(parsed, CURLUPART_HOST, &part, 0) == CURLUE_OK) host = part;
    api->free_part(part);
  }
  api->url_cleanup(parsed);
  if (scheme.empty() || host.empty()) return failure("the provider endpoint is not a URL");
  if (scheme == "https" || (scheme == "http" && loopback(host))) return url;
  return failure("the provider endpoint must be an https URL (plain http only to this machine)");
}

// "invalid x-api-key (authentication_error)" from {"type":"error","error":{…}}, or "".
std::string provider_message(const std::string& body) {
  // With exceptions off, a body that is not JSON gives a discarded value, which is not an object.
  // An HTML error page therefore yields "", and the caller reports the status alone.
  Json j = Json::parse(body, nullptr, false);
  if (!j.is_object()) return "";
  auto error = j.find("error");
  if (error == j.end() || !error->is_object()) return "";
  auto message = error->find("message");
  if (message == error->end() || !message->is_string()) return "";
  std::string text = capped(message->get<std::string>(), kMessageCap);
  auto type = error->find("type");
  if (type != error->end() && type->is_string()) text += " (" + type->get<std::string>() + ")";
  return text;
}

// Transport failures give status 0 even when a status had arrived, as with a body past the cap;
// only a complete answer carries its HTTP status.
ClientError error_for(const HttpResponse& r) {
  using F = HttpResponse::Failure;
  switch (r.failure) {
    case F::kTimedOut:
      return failure("the call timed out");
    case F::kTooLarge:
      return failure("the response was longer than " + std::to_string(kMaxResponseBytes) +
                     " bytes");
    case F::kRefused:
    case F::kOther:
      return failure("the provider could not be reached: " + r.detail);
    case F::kNone:
      break;
  }
  std::string text = "the provider answered HTTP " + std::to_string(r.status);
  if (auto message = provider_message(r.body); !message.empty()) text += ": " + message;
  return failure(std::move(text), r.status);
}

// A timed-out request is not repeated, because its timeout was all that remained of the budget.
bool retryable(const HttpResponse& r) {
  if (r.failure == HttpResponse::Failure::kRefused) return true;
  return r.failure == HttpResponse::Failure::kNone &&
         (r.status == 429 || r.status == 503 || r.status == 529);
}

// Gives "-" for a count that is absent, negative or fractional, and for answers outside 2xx, so
// that the log line keeps all its fields.
std::string usage_field(const HttpResponse& r, const char* name) {
  if (r.failure != HttpResponse::Failure::kNone || r.status / 100 != 2) return "-";
  Json j = Json::parse(r.body, nullptr, false);
  if (!j.is_object()) return "-";
  auto usage = j.find("usage");
  if (usage == j.end() || !usage->is_object()) return "-";
  auto value = usage->find(name);
  if (value == usage->end() || !value->is_number_unsigned()) return "-";
  return std::to_string(value->get<uint64_t>());
}

void log_exchange(std::string_view model, int attempt, const HttpResponse& r, milliseconds took,
                  const std::string& key) {
  // Returning here spares the parsing of the body, which usage_field() does once for each of the
  // two counts.
  if (!vorn::log::enabled(vorn::log::Level::kDebug, kTarget)) return;
  vorn::log::debug(kTarget, "model call",
                   {{"model", std::string(model)},
                    {"attempt", std::to_string(attempt)},
                    {"status", std::to_string(r.status)},
                    {"duration_ms", std::to_string(took.count())},
                    {"input_tokens", usage_field(r, "input_tokens")},
                    {"output_tokens", usage_field(r, "output_tokens")},
                    {"failure", redacted(r.detail, key)}});
}

const model_providers::ProviderProfile* profile_named(const model_providers::ProviderConfig& config,
                                                      std::string_view key) {
  for (const auto& p : config.profiles) {
    if (p.key == key) return &p;
  }
  return nullptr;
}

// The exchanges of one call, repeated while overloaded and the budget allows.
PlanResult send(HttpRequest request, std::string_view model, vorn::Duration timeout,
                const std::string& key, GatewayIo& io) {
  // A budget of centuries (the largest --model-timeout-ms) must not overflow the clock.
  const auto budget = std::min<std::chrono::nanoseconds>(timeout.to_chrono(), kLongestBudget);
  // One deadline covers all tries and pauses; nothing below extends it.
  const auto deadline = io.clock.now() + budget;
  for (int attempt = 1;; ++attempt) {
    const auto start = io.clock.now();
    if (start >= deadline) return failure("the call timed out");
    // Rounded up, because a remainder under a millisecond would otherwise become a timeout of 0.
    request.timeout = std::chrono::ceil<milliseconds>(deadline - start);
    HttpResponse response = io.http.post(request);
    const auto took = std::chrono::duration_cast<milliseconds>(io.clock.now() - start);
    log_exchange(model, attempt, response, took, key);
    if (response.failure == HttpResponse::Failure::kNone && response.status / 100 == 2) {
      return std::move(response.body);
    }
    ClientError error = error_for(response);
    error.text = redacted(std::move(error.text), key);
    // On the fourth try attempt exceeds the three pauses, so the error is returned; this also
    // keeps the index below in range.
    if (!retryable(response) || attempt > static_cast<int>(kBackoffMs.size())) return error;
    // Jitter 0 gives 0.75, 0.5 gives 1, and values near 1 approach 1.25, so the second pause lies
    // between 150 and 250 ms. Without a jitter function the base pause is used.
    const double scale = 0.75 + 0.5 * (io.jitter ? io.jitter() : 0.5);
    const auto pause = milliseconds(static_cast<int64_t>(kBackoffMs[attempt - 1] * scale));
    // When the pause would reach the deadline, the provider's own error is returned now; waiting
    // would only replace it with a timeout.
    if (io.clock.now() + pause >= deadline) return error;
    io.clock.sleep_for(pause);
  }
}

}  // namespace

bool available(const model_providers::ProviderConfig& config,
               const model_providers::EnvLookup& env) {
  const auto* profile = config.active_profile();
  if (!profile || profile->endpoint.empty() || profile->protocol != "messages") return false;
  if (!profile->selected_descriptor()) return false;
  // A provider every call would refuse is not one a model can be asked through.
  const auto url = messages_url(profile->endpoint);
  if (const auto* refused = std::get_if<ClientError>(&url)) {
    static std::string warned_for;
    // Remembers the last refused endpoint, so repeated checks of the same one log a single
    // warning.
    if (warned_for != profile->endpoint) {
      warned_for = profile->endpoint;
      vorn::log::warn(kTarget, "the model provider is not used: " + refused->text,
                      {{"endpoint", profile->endpoint}});
    }
    return false;
  }
  return model_providers::read_api_key(*profile, env).has_value();
}

bool available() {
  const auto env = model_providers::process_env();
  auto config = model_providers::ProviderConfig::load(env);
  return config && available(*config, env);
}

PlanResult plan(const std::string& request_json, std::string_view profile_key,
                std::string_view model_id, std::string_view protocol, vorn::Duration timeout,
                const model_providers::ProviderConfig& config,
                const model_providers::EnvLookup& env, GatewayIo io) {
  const auto* profile = profile_named(config, profile_key);
  if (profile == nullptr)
    return failure("no provider profile is called \"" + std::string(profile_key) + "\"");
  if (protocol != "messages" || profile->protocol != "messages") {
    return failure("the provider protocol \"" + std::string(protocol) + "\" is not supported");
  }
  auto key = model_providers::read_api_key(*profile, env);
  if (!key) return failure("the provider's API key is not set");
  if (!header_safe(*key))
    return failure("the provider's API key holds characters a header cannot carry");
  auto url = messages_url(profile->endpoint);
  if (auto* error = std::get_if<ClientError>(&url)) return *error;

  HttpRequest request;
  request.url = std::get<std::string>(url);
  request.headers = {"content-type: application/json", "x-api-key: " + *key,
                     "anthropic-version: 2023-06-01"};
  request.body = request_json;
  request.max_response_bytes = kMaxResponseBytes;
  return send(std::move(request), model_id, timeout, *key, io);
}

PlanResult plan(const std::string& request_json, std::string_view profile_key,
                std::string_view model_id, std::string_view protocol, vorn::Duration timeout) {
  const auto env = model_providers::process_env();
  auto config = model_providers::ProviderConfig::load(env);
  if (!config) return failure("no model provider is configured");
  auto http = curl_transport();
  vorn::SystemClock clock;
  std::mt19937_64 rng(std::random_device{}());
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  // GatewayIo refers to the locals above, which outlive its use because plan() returns only when
  // the exchanges are done.
  return plan(request_json, profile_key, model_id, protocol, timeout, *config, env,
              GatewayIo{*http, clock, [&] { return unit(rng); }});
}

}  // namespace vorn_model_gateway
