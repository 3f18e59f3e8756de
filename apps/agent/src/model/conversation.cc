/*
 * Runs the turn loop behind model_plan. Each turn builds a complete request from the messages so
 * far, sends it and parses the reply, which either carries a plan or asks for discovery.
 * `returned` links the steps: the tools receive it while answering, build_request offers its ids,
 * and parse_plan checks the plan against it. A failure at any step ends the conversation without a
 * retry.
 */
#include "apps/agent/src/model/conversation.h"

#include "apps/agent/src/model/first_message.h"
#include "apps/agent/src/model/request.h"
#include "apps/agent/src/model/turn.h"
#include "apps/agent/src/plan/tools.h"

namespace vorn_agent {
namespace {

Json message(std::string_view role, Json content) {
  Json m = Json::object();
  m["role"] = role;
  m["content"] = std::move(content);
  return m;
}

// One user message answering every discovery call of a turn, in order.
Json tool_results(const std::vector<ToolCall>& calls, const RoomView& room, ReturnedIds& returned) {
  Json results = Json::array();
  for (const auto& call : calls) {
    Json result = Json::object();
    // Json keeps keys in the order they are assigned, and the conversation test checks this order.
    result["type"] = "tool_result";
    result["tool_use_id"] = call.id;
    result["content"] = run_tool(call.name, call.input, room, returned);
    results.push_back(std::move(result));
  }
  return message("user", std::move(results));
}

}  // namespace

std::variant<Plan, NoPlanReason> model_plan(const ModelSettings& settings,
                                            std::string_view instruction,
                                            const folio::model::BlockList& blocks,
                                            const RoomView& room, ModelGateway& gateway,
                                            vorn::Clock& clock, size_t step_cap) {
  if (!settings.use_model) return NoPlanReason::switched_off();
  // The provider has to be tested before it is dereferenced below.
  if (!settings.provider || !gateway.available()) return NoPlanReason::no_api_key();
  const ModelProvider& provider = *settings.provider;
  if (!provider.tool_discovery) {
    return NoPlanReason::call_failed(
        "OpenAI-compatible action discovery has not been negotiated for this provider");
  }

  const auto start = clock.now();
  const auto budget = settings.timeout.to_chrono();
  ReturnedIds returned = initial_returned_ids();
  Json messages = Json::array({message("user", first_message_text(instruction, blocks))});

  for (size_t turn = 0; turn < kMaxTurns; ++turn) {
    const std::string request =
        request_text(build_request(provider.model, returned, messages, step_cap));
    // Measured after the request is built, so that work and the tool runs of earlier turns count
    // against the budget too.
    const auto elapsed = clock.now() - start;
    if (elapsed >= budget) return NoPlanReason::call_failed("the call timed out");
    // The check above leaves at least one clock tick, so the casts to unsigned cannot wrap. For
    // example, 8950 ms left becomes 8 s and 950,000,000 ns.
    const auto remaining =
        std::chrono::duration_cast<std::chrono::nanoseconds>(budget - elapsed).count();
    const vorn::Duration timeout{static_cast<uint64_t>(remaining / 1'000'000'000),
                                 static_cast<uint32_t>(remaining % 1'000'000'000)};

    auto answer =
        gateway.plan(request, provider.profile_key, provider.model, provider.protocol, timeout);
    if (auto* error = std::get_if<vorn_model_gateway::ClientError>(&answer)) {
      return NoPlanReason::call_failed(error->display());
    }
    auto parsed = parse_turn(std::get<std::string>(answer));
    if (auto* failure = std::get_if<std::string>(&parsed)) {
      return NoPlanReason::call_failed(std::move(*failure));
    }
    Turn& this_turn = std::get<Turn>(parsed);
    if (this_turn.plan_input) {
      auto plan = parse_plan(*this_turn.plan_input, returned, step_cap);
      if (!plan.ok()) return NoPlanReason::call_failed(plan.error().message());
      return std::move(*plan);
    }
    // The assistant's content goes back first, because the results that follow refer to the call
    // ids in it.
    messages.push_back(message("assistant", std::move(this_turn.content)));
    messages.push_back(tool_results(this_turn.discovery, room, returned));
  }
  return NoPlanReason::call_failed("the model exhausted the action-discovery turn limit");
}

}  // namespace vorn_agent
