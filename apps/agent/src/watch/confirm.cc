/*
 * Splits an instruction into two visits joined by `state.proposal`. The first decides the steps,
 * writes them out as a sentence and stores them; a later go-ahead takes the stored plan and
 * executes those same steps without deciding again. A go-ahead whose plan fails the age or binding
 * check goes back through `propose`, which decides afresh and overwrites the stored plan. A failed
 * edit or run leaves through VORN_TRY.
 */
#include "apps/agent/src/watch/confirm.h"

#include "apps/agent/src/decide/decide.h"
#include "apps/agent/src/execute/session_host.h"
#include "apps/agent/src/plan/proposal.h"
#include "apps/agent/src/plan/undo_request.h"
#include "apps/agent/src/watch/watch.h"
#include "host/common/log.h"

namespace vorn_agent {
namespace {

namespace wp = word_processor;

constexpr const char* kTarget = "vorn_agent::session";

// Decides `instruction` against the room as it is now and writes the plan over
// paragraph `paragraph`, after `lead` (the start of the sentence, possibly empty).
vorn::Status propose(RoomSession& session, WatchState& state, ModelGateway& model_gateway,
                     const std::string& paragraph, const std::string& instruction,
                     const std::string& written, folio::model::BlockList blocks,
                     const std::string& lead) {
  const auto context = DecisionContext::for_instruction(blocks, paragraph);
  const auto [offers, apps] = gather_offers_and_apps(session, context);
  DecisionSummary decision = decide(session.model_settings, instruction, written, blocks, offers,
                                    apps, model_gateway, session.link.wire.clock());
  // A snapshot still held while the reply is written would make every read after the
  // edit copy all the blocks.
  blocks = {};
  log_decision(decision, paragraph, instruction);
  const std::string& name = session.link.config.name;
  SessionEditHost host(session, state.execution);
  // With name "Claude" and the stale lead, the paragraph starts "Claude: that plan is more than
  // ten minutes old, so again: "; a first proposal has an empty lead.
  VORN_TRY(write_reply(host, paragraph,
                       name + ": " + lead + proposal_sentence(decision.steps, offers, name)));
  vorn::log::info(kTarget, "proposed a plan",
                  {{"block", paragraph}, {"steps", std::to_string(decision.steps.size())}});
  // Stored only once the reply is written, so a failed write leaves the earlier plan in place. The
  // time is read after deciding, so a slow model does not use up the plan's lifetime.
  state.proposal = ProposedPlan{paragraph, instruction, written, decision.text(), decision.steps,
                                session.link.wire.clock().now()};
  return {};
}

}  // namespace

vorn::Result<bool> act_with_confirmation(RoomSession& session, WatchState& state,
                                         ModelGateway& model_gateway, const std::string& block,
                                         const std::string& instruction,
                                         const std::string& written,
                                         folio::model::BlockList blocks) {
  // Marked before anything can fail, for instructions and go-aheads alike, so neither is acted on
  // twice.
  state.instructions.mark_handled(block);
  if (!is_go_ahead(instruction)) {
    VORN_TRY(
        propose(session, state, model_gateway, block, instruction, written, std::move(blocks), ""));
    // False keeps a --once driver running, so it is still there for the go-ahead.
    return false;
  }
  const std::string& name = session.link.config.name;
  SessionEditHost host(session, state.execution);
  if (!state.proposal) {
    VORN_TRY(write_reply(host, block, name + ": I have no plan waiting to carry out."));
    return true;
  }
  // A copy, because `propose` overwrites `state.proposal` and the reset below empties it while the
  // plan is still in use.
  const ProposedPlan plan = *state.proposal;
  const bool stale = session.link.wire.clock().now() - plan.proposed_at >= kPlanLifetime;
  std::optional<std::string> unbound;
  if (!stale) {
    const auto context = DecisionContext::for_instruction(blocks, plan.paragraph);
    unbound = first_unbound_step(plan.steps, gather_offers_and_apps(session, context).offers,
                                 plan.instruction);
  }
  if (stale || unbound) {
    const std::string lead =
        stale ? "that plan is more than ten minutes old, so again: "
              : "the document has changed and \"" + *unbound + "\" no longer applies, so instead: ";
    // The go paragraph becomes the new plan's paragraph, while the instruction stays the original
    // one, not "go".
    VORN_TRY(propose(session, state, model_gateway, block, plan.instruction, plan.written,
                     std::move(blocks), lead));
    return false;
  }
  // Cleared before the edits, so a second go-ahead cannot run the same plan again, even after a
  // failure.
  state.proposal.reset();
  // The proposal's paragraph is where the instruction was; without it the go stands in.
  const bool proposed_here = blocks.find(plan.paragraph) != nullptr;
  blocks = {};  // let go before editing, as in propose
  std::string paragraph = block;
  if (proposed_here) {
    paragraph = plan.paragraph;
    VORN_TRY(apply_edit(host, block, wp::RemoveBlocks{{block}}));
  }
  vorn::log::info(kTarget, "carrying out the proposed plan", {{"block", paragraph}});
  VORN_TRY(execute_instruction(session, state.execution, paragraph, plan.instruction, plan.summary,
                               plan.steps));
  return true;
}

}  // namespace vorn_agent
