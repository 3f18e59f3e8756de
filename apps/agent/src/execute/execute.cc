#include "apps/agent/src/execute/execute.h"

#include <optional>

#include "apps/agent/src/catalogue/catalogue_entry.h"
#include "apps/agent/src/execute/recipes.h"
#include "host/common/log.h"
#include "host/common/text.h"

namespace vorn_agent {
namespace {

namespace fm = folio::model;
namespace wp = word_processor;

constexpr std::string_view kSessionTarget = "vorn_agent::session";

vorn::Result<fm::BlockList> read_blocks(EditHost& host) {
  if (!host.document()) return vorn::Error("no document");
  return host.document_blocks();
}

// The text of the first Pending step met before any opener step.
std::optional<std::string> refused_whole(const std::vector<ExecutionStep>& steps) {
  for (const ExecutionStep& step : steps) {
    if (const auto* action = step.step.action(); action && is_opener_id(action->operation)) {
      return std::nullopt;
    }
    if (const auto* pending = step.step.pending()) return pending->text;
  }
  return std::nullopt;
}

// Ends the run with "{name}: {sentence}" in the instruction's place.
vorn::Status reply_and_close(EditHost& host, std::string_view sentence) {
  return end_run(host, {RunEnding::Kind::kReply, host.agent_name() + ": " + std::string(sentence)});
}

// Ends a run cut short by a stop with what was done and what was not.
vorn::Status stop_run(EditHost& host) {
  std::optional<RunRecord>& run = host.current_run();
  std::string sentence = run ? interrupted_reply(*run) : interrupted_reply(RunRecord{});
  vorn::log::info(kSessionTarget, "stopping; the run ends here",
                  {{"run", run ? run->run_id : std::string()}});
  return reply_and_close(host, sentence);
}

// Outcome of one step: go on with the next, or the sequence has ended.
enum class Next { kContinue, kEnded };

// An operation step: performed while no snapshot of the blocks is held (the operation
// edits the document, and a held snapshot would be copied whole); a failure's reply is
// written over the paragraph as it reads afterwards.
vorn::Result<Next> run_action_step(EditHost& host, StepPerformer& performer,
                                   const PlannedStep::Action& action, bool consumes_content) {
  VORN_ASSIGN_OR_RETURN(auto outcome, performer.perform_step(action, consumes_content));
  const auto* failed = std::get_if<StepFailed>(&outcome);
  if (!failed) return Next::kContinue;
  VORN_TRY(reply_and_close(host, failed->text));
  return Next::kEnded;
}

// A recipe or a Pending step, on the blocks as read just before it.
vorn::Result<Next> run_step(EditHost& host, const ExecutionStep& step, fm::BlockList blocks,
                            size_t instruction) {
  if (const auto* recipe = step.step.recipe()) {
    VORN_ASSIGN_OR_RETURN(auto outcome,
                          run_recipe(host, recipe->recipe, std::move(blocks), instruction));
    if (!outcome.reply) return Next::kContinue;
    VORN_TRY(reply_and_close(host, *outcome.reply));
    return Next::kEnded;
  }
  blocks = {};
  const std::string& text = step.step.pending()->text;
  VORN_TRY(reply_and_close(host, "I can't \"" + text + "\"."));
  return Next::kEnded;
}

}  // namespace

vorn::Status execute_steps(EditHost& host, StepPerformer& performer, std::string_view paragraph_id,
                           const std::vector<ExecutionStep>& steps) {
  performer.start_sequence();
  if (std::optional<ActionContext>* slot = host.document_context()) *slot = run_context(host);
  if (!host.document()) return vorn::Error("no document");
  VORN_TRY(journal_run(host));

  if (std::optional<std::string> pending = refused_whole(steps)) {
    vorn::log::warn(kSessionTarget, "refused a sequence whole; nothing was touched",
                    {{"what", *pending}, {"steps", std::to_string(steps.size())}});
    return reply_and_close(host, "I can't \"" + *pending + "\", so I haven't done any of it.");
  }

  for (const ExecutionStep& step : steps) {
    VORN_ASSIGN_OR_RETURN(auto blocks, read_blocks(host));
    std::optional<size_t> instruction = blocks.index_of(paragraph_id);
    if (!instruction) return close_run(host);
    if (host.stop_requested()) return stop_run(host);
    Next next = Next::kContinue;
    if (const auto* action = step.step.action()) {
      blocks = fm::BlockList();
      VORN_ASSIGN_OR_RETURN(next, run_action_step(host, performer, *action, step.consumes_content));
    } else {
      VORN_ASSIGN_OR_RETURN(next, run_step(host, step, std::move(blocks), *instruction));
    }
    if (next == Next::kEnded) return {};
  }
  return end_run(host, {RunEnding::Kind::kRemoveInstruction, ""});
}

}  // namespace vorn_agent
