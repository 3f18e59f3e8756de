/*
 * Runs execute_steps and write_reply against a fake host holding a small document, with a scripted
 * performer standing in for real operations. Each sequence test opens a run, executes steps, and
 * then compares the document's texts, the operations performed and the run records that reached
 * the host. Together they pin down how a sequence may end: done in full, refused whole, stopped by
 * a reply, cut short by a deleted instruction, or broken off by an error.
 */
#include "apps/agent/src/execute/execute.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <sstream>
#include <tuple>

#include "apps/agent/src/testing/execution_test_util.h"
#include "host/common/log.h"
#include "host/ui/history_source.h"

namespace vorn_agent {
namespace {

namespace fm = folio::model;
namespace hs = vorn_ui::history_source;
using testing::FakeHost;

// Answers each operation step from a script, noting what it saw.
class FakePerformer : public StepPerformer {
 public:
  // Reports success unless a test puts its own script here.
  std::function<vorn::Result<StepOutcome>(const PlannedStep::Action&)> answer =
      [](const PlannedStep::Action&) -> vorn::Result<StepOutcome> {
    return StepOutcome{StepDone{}};
  };

  void start_sequence() override { ++starts; }
  vorn::Result<StepOutcome> perform_step(const PlannedStep::Action& step,
                                         bool consumes_content) override {
    // Noted before the script answers, so a step that fails or returns an error is listed as well.
    performed.push_back(step.operation);
    consumed.push_back(consumes_content);
    return answer(step);
  }

  int starts = 0;
  std::vector<std::string> performed;
  std::vector<bool> consumed;
};

ExecutionStep action(std::string operation, bool consumes = false) {
  return {PlannedStep{PlannedStep::Action{std::move(operation), Json::object(), {}}}, consumes};
}
ExecutionStep recipe(Recipe r) { return {PlannedStep{PlannedStep::RecipeStep{r}}, false}; }
ExecutionStep pending(std::string text) {
  return {PlannedStep::pending_text(std::move(text)), false};
}

// Gives three blocks: "Intro", the bullet "a: b" and the instruction. The bullet is what the table
// recipe turns into the cells "a" and "b", so an untouched "a: b" shows that the recipe did not
// run.
constexpr char kDraft[] = "Intro\n\n- a: b\n\nClaude: do it\n";

// Opens the run for the instruction "Claude: do it" and executes the steps.
vorn::Status run_steps(FakeHost& host, StepPerformer& performer,
                       const std::vector<ExecutionStep>& steps) {
  host.pace_ms = std::chrono::milliseconds(0);
  // The id is looked up by text, so this must come before any step that rewrites or removes the
  // paragraph. The run has to be open before execute_steps, which takes its context from the run
  // and closes it at the end.
  const std::string instruction = host.id_of("Claude: do it");
  open_run(host, "do it", instruction, "no api key");
  return execute_steps(host, performer, instruction, steps);
}

class ExecuteSteps : public ::testing::Test {
 protected:
  // Kept from the start because the tests still need the id after the paragraph's text has changed
  // or gone.
  void SetUp() override { instruction = host.id_of("Claude: do it"); }
  vorn::Status run(const std::vector<ExecutionStep>& steps) {
    return run_steps(host, performer, steps);
  }
  std::vector<hs::runs::RunRecord> runs() { return hs::runs::read_runs(host.synced_host_doc()); }

  FakeHost host{kDraft};
  FakePerformer performer;
  std::string instruction;
};

TEST_F(ExecuteSteps, ASequenceDoneInFullRemovesTheInstruction) {
  bool slot_set_while_performing = false;
  // Looks at the context slot while an operation is under way, since it is empty again once the
  // run has closed. The script runs for both operations, so the flag holds what the second one
  // saw.
  performer.answer = [&](const PlannedStep::Action&) -> vorn::Result<StepOutcome> {
    slot_set_while_performing = host.doc_context && host.doc_context->group &&
                                host.doc_context->group->id == "agent-run:" + instruction;
    return StepOutcome{StepDone{}};
  };
  ASSERT_TRUE(run({action("word-processor.document#x"), recipe(Recipe::kTable),
                   action("chat.channel:1#post", true)})
                  .ok());
  EXPECT_EQ(performer.starts, 1);
  // Two entries for three steps: the recipe edits the document directly and does not go through
  // the performer.
  EXPECT_EQ(performer.performed,
            (std::vector<std::string>{"word-processor.document#x", "chat.channel:1#post"}));
  EXPECT_EQ(performer.consumed, (std::vector<bool>{false, true}));
  EXPECT_TRUE(slot_set_while_performing);

  EXPECT_EQ(host.texts(), (std::vector<std::string>{"Intro", "a", "b"}));
  EXPECT_FALSE(host.run);
  EXPECT_FALSE(host.doc_context);
  // The run reached the host: table insert, two cells, bullet removal, instruction removal.
  std::vector<hs::runs::RunRecord> recorded = runs();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].steps.size(), 5u);
  EXPECT_EQ(recorded[0].steps.back().description, "remove 1 block(s)");
}

TEST_F(ExecuteSteps, APendingStepBeforeAnyOpenerRefusesTheWholeSequence) {
  std::ostringstream log;
  vorn::log::install(vorn::log::Filter::info(), &log);
  // The table recipe comes first but is not an opener, so the search for a Pending step passes
  // over it and refuses everything. That is why "a: b" is still a bullet afterwards.
  auto status = run({recipe(Recipe::kTable), pending("fly to the moon"), action("x#y")});
  // Uninstalled before the first assertion, because a failed ASSERT leaves the test at once and
  // would leave the logger pointing at a destroyed stream.
  vorn::log::uninstall();
  ASSERT_TRUE(status.ok());
  EXPECT_TRUE(performer.performed.empty());
  EXPECT_EQ(
      host.texts(),
      (std::vector<std::string>{
          "Intro", "a: b", "Claude: I can't \"fly to the moon\", so I haven't done any of it."}));
  // The reply is spliced into the instruction's own paragraph, so the new text is found under the
  // old id.
  EXPECT_EQ(host.id_of(host.texts().back()), instruction);
  EXPECT_NE(log.str().find("WARN vorn_agent::session: refused a sequence whole; nothing was "
                           "touched what=fly to the moon steps=3"),
            std::string::npos);
  // The reply is the run's one step.
  ASSERT_EQ(runs().size(), 1u);
  EXPECT_EQ(runs()[0].steps.size(), 1u);
}

TEST_F(ExecuteSteps, AfterAnOpenerAPendingStepGetsTheShortReply) {
  // The open operation counts as an opener, so the sequence is not refused up front. The Pending
  // step is met in its turn and ends the run before "x#y" is reached.
  ASSERT_TRUE(run({action("photos.app#open"), pending("sort the photos"), action("x#y")}).ok());
  EXPECT_EQ(performer.performed, (std::vector<std::string>{"photos.app#open"}));
  EXPECT_EQ(host.texts().back(), "Claude: I can't \"sort the photos\".");
  EXPECT_FALSE(host.run);
}

TEST(ExecuteStepsReplies, FailuresAndRecipeRepliesStopTheSequenceWithTheirSentence) {
  FakePerformer performer;
  struct Case {
    std::vector<ExecutionStep> steps;
    std::string reply;
  };
  // A skipped step lets the sequence go on just as a done one does, so in the first case "a#b" is
  // passed and "fails#now" is reached.
  performer.answer = [](const PlannedStep::Action& step) -> vorn::Result<StepOutcome> {
    if (step.operation == "fails#now")
      return StepOutcome{StepFailed{"that didn't change anything"}};
    return StepOutcome{StepSkipped{}};
  };
  // In both cases a step follows the one that stops the sequence. The unchanged "a: b" shows that
  // the table after the failure was not built. The caption recipe gives up because the draft holds
  // no image.
  const Case cases[] = {
      {{action("a#b"), action("fails#now"), recipe(Recipe::kTable)},
       "Claude: that didn't change anything"},
      {{recipe(Recipe::kCaption), action("a#b")},
       "Claude: there is no image in this document to caption."},
  };
  for (const Case& c : cases) {
    FakeHost host(kDraft);
    ASSERT_TRUE(run_steps(host, performer, c.steps).ok());
    EXPECT_EQ(host.texts(), (std::vector<std::string>{"Intro", "a: b", c.reply}));
    EXPECT_FALSE(host.run);
    EXPECT_EQ(hs::runs::read_runs(host.synced_host_doc()).size(), 1u);
  }
}

TEST_F(ExecuteSteps, AnInstructionDeletedMidwaySkipsTheRestAndRemovesNothing) {
  performer.answer = [&](const PlannedStep::Action&) -> vorn::Result<StepOutcome> {
    // Deletes the instruction in the host's copy while the first operation is being performed. The
    // paragraph is looked up again before each step, so the loop stops ahead of "c#d".
    host.edit_host_doc([&](fm::DocMut& mut) {
      ASSERT_TRUE(mut.tombstone_block_in(fm::Region::kBody, instruction).ok());
    });
    return StepOutcome{StepDone{}};
  };
  ASSERT_TRUE(run({action("a#b"), action("c#d"), recipe(Recipe::kTable)}).ok());
  EXPECT_EQ(performer.performed, (std::vector<std::string>{"a#b"}));
  EXPECT_EQ(host.texts(), (std::vector<std::string>{"Intro", "a: b"}));
  // With the paragraph gone there is nothing to remove at the end, so the agent sends no edit, and
  // a run without edits leaves no record.
  EXPECT_TRUE(host.updates.empty());
  EXPECT_FALSE(host.run);
  EXPECT_TRUE(runs().empty());
}

TEST_F(ExecuteSteps, ErrorsEndTheSequence) {
  performer.answer = [](const PlannedStep::Action&) -> vorn::Result<StepOutcome> {
    return vorn::Error("document event lost its mutation");
  };
  auto status = run({action("a#b"), recipe(Recipe::kTable)});
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(), "document event lost its mutation");
  // Unlike a StepFailed, an error returns straight away with no reply written, so the instruction
  // keeps its text.
  EXPECT_EQ(host.texts().back(), "Claude: do it");

  // A host without a document is turned away before the paragraph is looked up, so the id "p" need
  // not exist.
  FakeHost none(nullptr);
  auto missing = execute_steps(none, performer, "p", {recipe(Recipe::kTable)});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "no document");
}

TEST(ExecuteStepsRuns, TwoInstructionsInARowGiveTwoRunsStampedWithTheirOwnRunIds) {
  FakeHost host("- a: b\n\nClaude: first\n\n![x](x.png)\n\nClaude: second\n");
  host.pace_ms = std::chrono::milliseconds(0);
  FakePerformer performer;
  std::vector<std::string> paragraphs;
  for (const auto& [text, instruction, step] :
       {std::make_tuple("Claude: first", "first", Recipe::kTable),
        std::make_tuple("Claude: second", "second", Recipe::kCaption)}) {
    paragraphs.push_back(host.id_of(text));
    open_run(host, instruction, paragraphs.back(), std::nullopt);
    ASSERT_TRUE(execute_steps(host, performer, paragraphs.back(), {recipe(step)}).ok());
  }
  // "a" and "b" are the table cells, the empty text is the image block and "Figure 1" is its
  // caption. Both instructions are gone.
  EXPECT_EQ(host.texts(), (std::vector<std::string>{"a", "b", "", "Figure 1"}));

  crdt::Document& synced = host.synced_host_doc();
  std::vector<hs::runs::RunRecord> recorded = hs::runs::read_runs(synced);
  ASSERT_EQ(recorded.size(), 2u);
  EXPECT_EQ(recorded[0].details.instruction, "first");
  EXPECT_EQ(recorded[1].details.instruction, "second");
  // Each run's edits carry its own run id in their commit messages.
  std::set<std::string> stamped;
  for (const auto& version : folio::history::versions(synced, "436c61756465")) {
    // The set holds a paragraph once however many commits name it, so a size of 2 means that both
    // runs left at least one stamped commit.
    for (const std::string& paragraph : paragraphs) {
      if (version.message && version.message->find("agent-run:" + paragraph) != std::string::npos)
        stamped.insert(paragraph);
    }
  }
  EXPECT_EQ(stamped.size(), 2u);
}

TEST(WriteReply, ReplacesTheParagraphTextAndKeepsItsId) {
  // The accented letter is one character but two bytes in UTF-8, which makes 19 characters and 20
  // bytes. A splice length counted in the wrong unit would not replace the text exactly.
  FakeHost host("Claude: h\u00e9llo there\n");
  host.pace_ms = std::chrono::milliseconds(0);
  const std::string id = host.id_of("Claude: h\u00e9llo there");
  ASSERT_TRUE(write_reply(host, *host.document_blocks(), id, "Claude: done").ok());
  ASSERT_EQ(host.blocks().size(), 1u);
  EXPECT_EQ(host.blocks()[0].id, id);
  EXPECT_EQ(host.blocks()[0].text, "Claude: done");
}

}  // namespace
}  // namespace vorn_agent
