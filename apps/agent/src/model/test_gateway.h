// A scripted model gateway for conversation tests: answers from a queue, spends a
// given time per call on a fake clock and keeps every request it was sent.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "apps/agent/src/model/gateway_port.h"
#include "apps/agent/src/plan/plan.h"
#include "host/common/clock.h"

namespace vorn_agent::testing {

class ScriptedGateway final : public ModelGateway {
 public:
  explicit ScriptedGateway(vorn::FakeClock& clock) : clock_(clock) {}

  struct Call {
    Json request;
    std::string profile_key, model, protocol;
    vorn::Duration timeout;
  };

  bool available() override { return reachable; }
  vorn_model_gateway::PlanResult plan(const std::string& request_json, std::string_view profile_key,
                                      std::string_view model_id, std::string_view protocol,
                                      vorn::Duration timeout) override {
    calls.push_back({Json::parse(request_json), std::string(profile_key), std::string(model_id),
                     std::string(protocol), timeout});
    clock_.advance(takes);
    if (answers.empty()) return vorn_model_gateway::ClientError{"script ran out", 0};
    auto answer = answers.front();
    answers.pop_front();
    return answer;
  }

  // Queues a 2xx body.
  void answer(std::string body) { answers.emplace_back(std::move(body)); }
  // Queues a body with these content blocks.
  void answer_blocks(const Json& content) {
    Json body = {{"id", "msg"},
                 {"type", "message"},
                 {"role", "assistant"},
                 {"content", content},
                 {"stop_reason", "tool_use"}};
    answer(body.dump());
  }

  bool reachable = true;
  std::chrono::milliseconds takes{50};
  std::deque<vorn_model_gateway::PlanResult> answers;
  std::vector<Call> calls;

 private:
  vorn::FakeClock& clock_;
};

inline Json tool_use(const std::string& id, const std::string& name, Json input) {
  return {{"type", "tool_use"}, {"id", id}, {"name", name}, {"input", std::move(input)}};
}

}  // namespace vorn_agent::testing
