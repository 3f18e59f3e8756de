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

// Writes "{name}: {sentence}" over the instruction and closes the run.
vorn::Status reply_and_close(EditHost& host, const fm::BlockList& blocks,
                             std::string_view paragraph_id, std::string_view sentence) {
  VORN_TRY(
      write_reply(host, blocks, paragraph_id, host.agent_name() + ": " + std::string(sentence)));
  return close_run(host);
}

// Outcome of one step: go on with the next, or the sequence has ended.
enum class Next { kContinue, kEnded };

// An operation step: performed while no snapshot of the blocks is held (the operation
// edits the document, and a held snapshot would be copied whole); a failure's reply is
// written over the paragraph as it reads afterwards.
vorn::Result<Next> run_action_step(EditHost& host, StepPerformer& performer,
                                   const PlannedStep::Action& action, bool consumes_content,
                                   const std::string& paragraph_id) {
  VORN_ASSIGN_OR_RETURN(auto outcome, performer.perform_step(action, consumes_content));
  const auto* failed = std::get_if<StepFailed>(&outcome);
  if (!failed) return Next::kContinue;
  VORN_ASSIGN_OR_RETURN(auto blocks, read_blocks(host));
  VORN_TRY(reply_and_close(host, blocks, paragraph_id, failed->text));
  return Next::kEnded;
}

// A recipe or a Pending step, on the blocks as read just before it.
vorn::Result<Next> run_step(EditHost& host, const ExecutionStep& step, const fm::BlockList& blocks,
                            size_t instruction) {
  const std::string& paragraph_id = blocks[instruction].id;
  if (const auto* recipe = step.step.recipe()) {
    VORN_ASSIGN_OR_RETURN(auto outcome, run_recipe(host, recipe->recipe, blocks, instruction));
    if (!outcome.reply) return Next::kContinue;
    // The recipe may have edited the document before it gave up.
    VORN_ASSIGN_OR_RETURN(auto current, read_blocks(host));
    VORN_TRY(reply_and_close(host, current, paragraph_id, *outcome.reply));
    return Next::kEnded;
  }
  const std::string& text = step.step.pending()->text;
  VORN_TRY(reply_and_close(host, blocks, paragraph_id, "I can't \"" + text + "\"."));
  return Next::kEnded;
}

}  // namespace

vorn::Status write_reply(EditHost& host, const fm::BlockList& blocks, std::string_view paragraph_id,
                         std::string text) {
  std::optional<size_t> index = blocks.index_of(paragraph_id);
  const uint64_t current = index ? blocks[*index].chars : 0;
  return apply_edit(
      host, paragraph_id,
      wp::SpliceText{wp::Region::kBody, std::string(paragraph_id), 0, current, std::move(text)});
}

vorn::Status execute_steps(EditHost& host, StepPerformer& performer, std::string_view paragraph_id,
                           const std::vector<ExecutionStep>& steps) {
  performer.start_sequence();
  if (std::optional<ActionContext>* slot = host.document_context()) *slot = run_context(host);
  if (!host.document()) return vorn::Error("no document");

  if (std::optional<std::string> pending = refused_whole(steps)) {
    vorn::log::warn(kSessionTarget, "refused a sequence whole; nothing was touched",
                    {{"what", *pending}, {"steps", std::to_string(steps.size())}});
    VORN_ASSIGN_OR_RETURN(auto blocks, read_blocks(host));
    return reply_and_close(host, blocks, paragraph_id,
                           "I can't \"" + *pending + "\", so I haven't done any of it.");
  }

  const std::string paragraph(paragraph_id);
  for (const ExecutionStep& step : steps) {
    VORN_ASSIGN_OR_RETURN(auto blocks, read_blocks(host));
    std::optional<size_t> instruction = blocks.index_of(paragraph_id);
    if (!instruction) break;
    Next next = Next::kContinue;
    if (const auto* action = step.step.action()) {
      blocks = fm::BlockList();
      VORN_ASSIGN_OR_RETURN(
          next, run_action_step(host, performer, *action, step.consumes_content, paragraph));
    } else {
      VORN_ASSIGN_OR_RETURN(next, run_step(host, step, blocks, *instruction));
    }
    if (next == Next::kEnded) return {};
  }

  VORN_ASSIGN_OR_RETURN(auto blocks, read_blocks(host));
  if (blocks.index_of(paragraph_id)) {
    VORN_TRY(apply_edit(host, paragraph_id, wp::RemoveBlocks{{std::string(paragraph_id)}}));
  }
  return close_run(host);
}

}  // namespace vorn_agent
