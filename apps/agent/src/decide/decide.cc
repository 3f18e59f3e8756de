/*
 * Surveys the session's replicas into offers and app knowledge, then settles one instruction
 * against them. The decision asks the model first and tests its plan by binding it to the offers.
 * No plan, or a plan that does not bind, leads to one helper that runs the keyword planner and
 * keeps the reason. Either way the summary carries the steps, the offer count and who decided, and
 * the log event is built from these.
 */
#include "apps/agent/src/decide/decide.h"

#include <string>
#include <utility>

#include "apps/agent/src/model/conversation.h"
#include "apps/agent/src/model/discovery_room.h"
#include "apps/agent/src/plan/keywords.h"
#include "host/common/log.h"

namespace vorn_agent {
namespace {

constexpr const char* kTarget = "vorn_agent::session";

// The session's published records as catalogue entries.
std::vector<CatalogueEntry> published_entries(const RoomSession& session) {
  return broker_entries(session.catalogue.records, session.link.config.permission_context);
}

DecisionSummary by_keywords(NoPlanReason reason, std::string_view written,
                            const std::vector<CatalogueEntry>& offers, const RoomApps& apps) {
  return DecisionSummary{DecisionSummary::ByKeywords{std::move(reason)},
                         keyword_plan(written, offers, apps.recipes), offers.size()};
}

}  // namespace

OffersAndApps gather_offers_and_apps(const RoomSession& session, const DecisionContext& context) {
  // The document first (when held), then each app replica in key order, each with the
  // resources its memo holds for `context`.
  const Replicas& replicas = session.replicas;
  // Holds pointers into the session's replicas and their resource memos, so the replicas must stay
  // in place until both results below are built.
  std::vector<AdapterReplica> pairs;
  auto add = [&](const Replica& replica) {
    // A replica without an adapter is left out of both the survey and the discovery apps.
    if (!replica.adapter) return;
    pairs.push_back({replica.adapter, &replica.doc,
                     &replica.resources.get(*replica.adapter, context, replica.doc)});
  };
  if (replicas.document()) add(*replicas.document());
  for (const auto& [app, replica] : replicas.app_replicas()) add(replica);
  // Null when no document is held, and also when its replica has no adapter.
  const AppAdapter* document_adapter = replicas.document() ? replicas.document()->adapter : nullptr;
  return {
      assemble_catalogue(published_entries(session),
                         survey_catalogue(pairs, context, session.link.config.permission_context)),
      discovery_apps(pairs, document_adapter, context)};
}

DecisionSummary decide(const ModelSettings& model_settings, std::string_view instruction,
                       std::string_view written, const folio::model::BlockList& document_blocks,
                       const std::vector<CatalogueEntry>& offers, const RoomApps& apps,
                       ModelGateway& model_gateway, vorn::Clock& clock) {
  auto answer = model_plan(model_settings, instruction, document_blocks, RoomView{offers, apps},
                           model_gateway, clock);
  if (auto* reason = std::get_if<NoPlanReason>(&answer)) {
    return by_keywords(std::move(*reason), written, offers, apps);
  }
  const Plan& plan = std::get<Plan>(answer);
  // Binding is all or nothing here: one BindError drops the whole plan, and its debug text becomes
  // the reason the summary gives.
  auto bound = plan_to_steps(plan, instruction, offers);
  if (auto* error = std::get_if<BindError>(&bound)) {
    return by_keywords(NoPlanReason::unbound(error->debug()), written, offers, apps);
  }
  // The steps are moved out of the binding, while plan.why is copied because plan is a const
  // reference into answer.
  return DecisionSummary{DecisionSummary::ByModel{plan.why},
                         std::move(std::get<std::vector<ExecutionStep>>(bound)), offers.size()};
}

void log_decision(const DecisionSummary& decision, std::string_view block,
                  std::string_view instruction) {
  vorn::log::info(kTarget, decision.text(),
                  {{"block", std::string(block)},
                   {"asked", std::string(instruction)},
                   {"steps", std::to_string(decision.steps.size())},
                   {"offers", std::to_string(decision.offers)},
                   {"decided_by", decision.by_model() ? "model" : "keywords"},
                   {"live", decision.by_model() ? "true" : "false"}});
}

}  // namespace vorn_agent
