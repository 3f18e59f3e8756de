// A provider's answer, whatever its status and body: the gateway turns it into a body
// or a failure text (retrying the overloaded statuses within the budget), and a body
// reads as a turn or a failure text. Input: one byte choosing the status, then the
// body.
#include <cstddef>
#include <cstdint>
#include <string>

#include "apps/agent/src/model/turn.h"
#include "host/model/gateway.h"

namespace {

using namespace vorn_model_gateway;

class Provider final : public HttpTransport {
 public:
  Provider(vorn::FakeClock& clock, HttpResponse response) : clock_(clock), response_(response) {}
  HttpResponse post(const HttpRequest&) override {
    clock_.advance(std::chrono::milliseconds(700));
    return response_;
  }

 private:
  vorn::FakeClock& clock_;
  HttpResponse response_;
};

model_providers::ProviderConfig config() {
  model_providers::ProviderProfile profile;
  profile.key = "main";
  profile.endpoint = "https://api.example.test";
  profile.api_key_env = "VORN_MODEL_KEY";
  profile.selected_model = "m";
  profile.models = {{"m", "Model", ""}};
  model_providers::ProviderConfig c;
  c.active = "main";
  c.profiles.push_back(profile);
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const long kStatuses[] = {200, 201, 400, 401, 404, 429, 500, 503, 529, 302, 0, 999};
  static const model_providers::ProviderConfig kConfig = config();
  HttpResponse response;
  response.status = kStatuses[data[0] % std::size(kStatuses)];
  if (data[0] >= 0xf0) response.failure = HttpResponse::Failure(data[0] % 5);
  response.body.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  response.detail = response.body.substr(0, 64);

  vorn::FakeClock clock;
  Provider provider(clock, response);
  auto env = [](const char* name) -> std::optional<std::string> {
    return std::string(name) == "VORN_MODEL_KEY" ? std::optional<std::string>("key") : std::nullopt;
  };
  auto result = plan("{}", "main", "m", "messages", vorn::Duration::from_millis(9000), kConfig, env,
                     GatewayIo{provider, clock, [] { return 0.5; }});
  if (auto* body = std::get_if<std::string>(&result)) {
    auto parsed = vorn_agent::parse_turn(*body);
    if (auto* turn = std::get_if<vorn_agent::Turn>(&parsed); turn && turn->plan_input) {
      vorn_agent::ReturnedIds returned = vorn_agent::initial_returned_ids();
      (void)vorn_agent::parse_plan(*turn->plan_input, returned);
    }
  } else if (std::get<ClientError>(result).text.find("key") != std::string::npos &&
             std::get<ClientError>(result).text.find("x-api-key") == std::string::npos &&
             response.body.find("key") == std::string::npos) {
    // The key itself ("key") must never reach a failure text unless the provider said it.
    __builtin_trap();
  }
  return 0;
}
