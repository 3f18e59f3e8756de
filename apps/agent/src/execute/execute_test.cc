/*
 * Runs execute_steps against a fake host holding a small document and a scripted performer, then
 * checks the remaining text, the recorded runs and the updates sent to the room. A test opens a
 * run for the instruction paragraph first, because the executor works inside a run that is already
 * open. Recipes really edit the fake document, while operation steps change it only if the test's
 * script does. The cases cover full completion, refusal, failure, deletion, a stop, errors, and
 * how a run's end reaches others in the room.
 */
#include "apps/agent/src/execute/execute.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <sstream>
#include <tuple>

#include "apps/agent/src/execute/run_journal.h"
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
  // By default a step succeeds without touching the document, so edits in such a test come from
  // recipes and from the end of the run.
  std::function<vorn::Result<StepOutcome>(const PlannedStep::Action&)> answer =
      [](const PlannedStep::Action&) -> vorn::Result<StepOutcome> {
    return StepOutcome{StepDone{}};
  };

  void start_sequence() override { ++starts; }
  vorn::Result<StepOutcome> perform_step(const PlannedStep::Action& step,
                                         bool consumes_content) override {
    // Noted before the script answers, so a step that fails or returns an error still counts as
    // performed.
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

// Three blocks: a paragraph, a bullet that the table recipe splits at the colon into cells "a" and
// "b", and the instruction. There is no image, which the caption recipe needs.
constexpr char kDraft[] = "Intro\n\n- a: b\n\nClaude: do it\n";

// Opens the run for the instruction "Claude: do it" and executes the steps.
vorn::Status run_steps(FakeHost& host, StepPerformer& performer,
                       const std::vector<ExecutionStep>& steps) {
  host.pace_ms = std::chrono::milliseconds(0);
  // Looked up by text, so this must happen before the run rewrites or removes the paragraph.
  const std::string instruction = host.id_of("Claude: do it");
  // The run has to be open before the steps execute; the executor journals it and later ends it.
  open_run(host, "do it", instruction, "no api key");
  return execute_steps(host, performer, instruction, steps);
}

class ExecuteSteps : public ::testing::Test {
 protected:
  // Keeps the id from before the run, since the text it is found by may be gone afterwards.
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
  // Looks at the context slot from inside a step, because the slot is empty again once the run has
  // ended. Its group id is "agent-run:" followed by the instruction's paragraph id.
  performer.answer = [&](const PlannedStep::Action&) -> vorn::Result<StepOutcome> {
    slot_set_while_performing = host.doc_context && host.doc_context->group &&
                                host.doc_context->group->id == "agent-run:" + instruction;
    return StepOutcome{StepDone{}};
  };
  ASSERT_TRUE(run({action("word-processor.document#x"), recipe(Recipe::kTable),
                   action("chat.channel:1#post", true)})
                  .ok());
  EXPECT_EQ(performer.starts, 1);
  EXPECT_EQ(performer.performed,
            (std::vector<std::string>{"word-processor.document#x", "chat.channel:1#post"}));
  EXPECT_EQ(performer.consumed, (std::vector<bool>{false, true}));
  EXPECT_TRUE(slot_set_while_performing);

  // The bullet has become the two cells and the instruction paragraph is gone.
  EXPECT_EQ(host.texts(), (std::vector<std::string>{"Intro", "a", "b"}));
  EXPECT_FALSE(host.run);
  EXPECT_FALSE(host.doc_context);
  // The run reached the host: table insert, two cells, bullet removal, instruction removal.
  std::vector<hs::runs::RunRecord> recorded = runs();
  ASSERT_EQ(recorded.size(), 1u);
  // The two operation steps edit nothing, so they add no entries: 1 insert + 2 cells + 1 bullet
  // removal + 1 instruction removal = 5.
  EXPECT_EQ(recorded[0].steps.size(), 5u);
  EXPECT_EQ(recorded[0].steps.back().description, "remove 1 block(s)");
}

// The table recipe comes first but is not an opener, so the scan goes on to the pending step and
// refuses before any table is made. The bullet "a: b" is therefore still there.
TEST_F(ExecuteSteps, APendingStepBeforeAnyOpenerRefusesTheWholeSequence) {
  std::ostringstream log;
  vorn::log::install(vorn::log::Filter::info(), &log);
  auto status = run({recipe(Recipe::kTable), pending("fly to the moon"), action("x#y")});
  // Uninstalled before the first ASSERT, which returns early on failure and would otherwise leave
  // the logger writing to a destroyed stream.
  vorn::log::uninstall();
  ASSERT_TRUE(status.ok());
  EXPECT_TRUE(performer.performed.empty());
  EXPECT_EQ(
      host.texts(),
      (std::vector<std::string>{
          "Intro", "a: b", "Claude: I can't \"fly to the moon\", so I haven't done any of it."}));
  // The reply takes the instruction's place inside the same paragraph, so the block id survives.
  EXPECT_EQ(host.id_of(host.texts().back()), instruction);
  EXPECT_NE(log.str().find("WARN vorn_agent::session: refused a sequence whole; nothing was "
                           "touched what=fly to the moon steps=3"),
            std::string::npos);
  // The reply is the run's one step.
  ASSERT_EQ(runs().size(), 1u);
  EXPECT_EQ(runs()[0].steps.size(), 1u);
}

// The opener ends the scan for a whole refusal, so the steps run in order until the pending one
// stops them. The opener stays done and x#y is never reached.
TEST_F(ExecuteSteps, AfterAnOpenerAPendingStepGetsTheShortReply) {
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
  // A skipped step counts as no failure: after a#b the sequence goes on to fails#now, whose
  // sentence becomes the reply.
  performer.answer = [](const PlannedStep::Action& step) -> vorn::Result<StepOutcome> {
    if (step.operation == "fails#now")
      return StepOutcome{StepFailed{"that didn't change anything"}};
    return StepOutcome{StepSkipped{}};
  };
  // In both cases a step follows the one that stops the sequence. Had the table recipe still run
  // in the first, "a: b" would no longer be in the expected texts.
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

// The executor reads the blocks again before each step. After a#b the paragraph id is no longer
// found, so the run is closed with no reply, and neither c#d nor the table recipe starts.
TEST_F(ExecuteSteps, AnInstructionDeletedMidwaySkipsTheRestAndRemovesNothing) {
  performer.answer = [&](const PlannedStep::Action&) -> vorn::Result<StepOutcome> {
    host.edit_host_doc([&](fm::DocMut& mut) {
      ASSERT_TRUE(mut.tombstone_block_in(fm::Region::kBody, instruction).ok());
    });
    return StepOutcome{StepDone{}};
  };
  ASSERT_TRUE(run({action("a#b"), action("c#d"), recipe(Recipe::kTable)}).ok());
  EXPECT_EQ(performer.performed, (std::vector<std::string>{"a#b"}));
  EXPECT_EQ(host.texts(), (std::vector<std::string>{"Intro", "a: b"}));
  EXPECT_FALSE(host.run);
  EXPECT_TRUE(runs().empty());
  // The run's journal entry went with it.
  EXPECT_TRUE(read_open_runs(host.synced_host_doc(), crdt::ActorId("Claude")).empty());
}

// The step that sees the stop arrive still finishes, as the flag is read only before the next
// step. That is why a second step, c#d, is needed for the stop to show.
TEST_F(ExecuteSteps, AfterAStopNoNewStepStartsAndTheRunEndsWithWhatWasDone) {
  performer.answer = [&](const PlannedStep::Action&) -> vorn::Result<StepOutcome> {
    VORN_TRY(
        apply_edit(host, instruction, word_processor::InsertParagraph{host.id_of("Intro"), "x"}));
    host.stop = true;
    return StepOutcome{StepDone{}};
  };
  ASSERT_TRUE(run({action("a#b"), action("c#d")}).ok());
  EXPECT_EQ(performer.performed, (std::vector<std::string>{"a#b"}));
  EXPECT_EQ(
      host.texts().back(),
      "Claude: I was stopped partway: I did \"insert paragraph\", and the rest was not done.");
  ASSERT_EQ(runs().size(), 1u);
  // One entry for the inserted paragraph and one for the closing reply.
  EXPECT_EQ(runs()[0].steps.size(), 2u);
}

// A performer's error is passed straight up, unlike StepFailed, which is turned into a reply. The
// instruction paragraph keeps its text.
TEST_F(ExecuteSteps, ErrorsEndTheSequence) {
  performer.answer = [](const PlannedStep::Action&) -> vorn::Result<StepOutcome> {
    return vorn::Error("document event lost its mutation");
  };
  auto status = run({action("a#b"), recipe(Recipe::kTable)});
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(), "document event lost its mutation");
  EXPECT_EQ(host.texts().back(), "Claude: do it");

  // With no document the executor returns before it journals the run or looks at any step, so no
  // run needs to be opened here.
  FakeHost none(nullptr);
  auto missing = execute_steps(none, performer, "p", {recipe(Recipe::kTable)});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "no document");
}

// Each instruction suits its recipe: the first has a bullet to turn into a table, the second an
// image to caption. The empty string in the final texts is the image block.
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
  EXPECT_EQ(host.texts(), (std::vector<std::string>{"a", "b", "", "Figure 1"}));

  crdt::Document& synced = host.synced_host_doc();
  std::vector<hs::runs::RunRecord> recorded = hs::runs::read_runs(synced);
  ASSERT_EQ(recorded.size(), 2u);
  EXPECT_EQ(recorded[0].details.instruction, "first");
  EXPECT_EQ(recorded[1].details.instruction, "second");
  // Each run's edits carry its own run id in their commit messages.
  std::set<std::string> stamped;
  // A run makes several commits, so the set folds repeats together. A size of 2 means both
  // paragraph ids were found in commit messages.
  for (const auto& version : folio::history::versions(synced, "436c61756465")) {
    for (const std::string& paragraph : paragraphs) {
      if (version.message && version.message->find("agent-run:" + paragraph) != std::string::npos)
        stamped.insert(paragraph);
    }
  }
  EXPECT_EQ(stamped.size(), 2u);
}

std::vector<std::string> texts_of(const crdt::Document& doc) {
  std::vector<std::string> out;
  auto model = fm::open(doc);
  // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
  // returns one.
  EXPECT_TRUE(model.ok());
  for (const fm::Block& b : *fm::materialize(doc, *model)) out.push_back(b.text);
  return out;
}

// The end of a run reaches the room as one update: before it, neither the ending edit
// nor the record; after it, both.
TEST(EndOfARun, TheEndingEditAndTheRecordArriveInOneUpdate) {
  struct Case {
    std::vector<ExecutionStep> steps;
    std::vector<std::string> texts;  // after the run
  };
  const Case cases[] = {
      {{action("a#b")}, {"Intro", "a: b"}},
      {{pending("fly")},
       {"Intro", "a: b", "Claude: I can't \"fly\", so I haven't done any of it."}},
  };
  for (const Case& c : cases) {
    FakeHost host(kDraft);
    FakePerformer performer;
    // Forked before the run starts, this stands for another participant's copy and changes only
    // through the updates applied below.
    crdt::Document room = host.synced_host_doc().fork();
    const std::string instruction = host.id_of("Claude: do it");
    ASSERT_TRUE(run_steps(host, performer, c.steps).ok());
    ASSERT_GE(host.updates.size(), 2u);  // the run's journal entry, then its end
    // Applies all updates but the last. Writing i + 1 < size avoids the unsigned wraparound that
    // size - 1 would give on an empty list.
    for (size_t i = 0; i + 1 < host.updates.size(); ++i) {
      ASSERT_TRUE(room.apply_incremental(host.updates[i]).ok());
    }
    // The journal entry has arrived by now, yet the body text is unchanged and no finished run can
    // be read.
    EXPECT_EQ(texts_of(room), (std::vector<std::string>{"Intro", "a: b", "Claude: do it"}));
    EXPECT_TRUE(hs::runs::read_runs(room).empty());
    ASSERT_TRUE(room.apply_incremental(host.updates.back()).ok());
    EXPECT_EQ(texts_of(room), c.texts);
    std::vector<hs::runs::RunRecord> runs = hs::runs::read_runs(room);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].details.run_id, "agent-run:" + instruction);
    // The ending edit is the run's last step, under its own change's hash.
    ASSERT_EQ(runs[0].steps.size(), 1u);
    // The entry id is the hex form of a change hash, and the room must hold that change after the
    // last update.
    EXPECT_TRUE(room.get_change_by_hash(*crdt::ChangeHash::from_hex(runs[0].steps[0].entry_id)));
  }
}

// What a person types into the instruction while the agent works stays where it was
// typed: only the characters the agent read as the instruction go.
TEST(EndOfARun, APersonsTextTypedIntoTheInstructionStays) {
  struct Case {
    size_t typed_at;  // offset in "Claude: do it"
    std::vector<ExecutionStep> steps;
    std::string paragraph;  // after the run
  };
  // "Claude: do it" has 13 characters, so 13 types at the end. Offset 10 falls after "Claude: do",
  // giving "Claude: do and Linus it"; the agent's characters on both sides go and the reply stands
  // before the typed text.
  const Case cases[] = {
      {13, {action("a#b")}, " and Linus"},
      {13, {pending("fly")}, "Claude: I can't \"fly\", so I haven't done any of it. and Linus"},
      {10, {pending("fly")}, "Claude: I can't \"fly\", so I haven't done any of it. and Linus"},
  };
  for (const Case& c : cases) {
    FakeHost host(kDraft);
    FakePerformer performer;
    host.pace_ms = std::chrono::milliseconds(0);
    const std::string id = host.id_of("Claude: do it");
    // Opened by hand instead of through run_steps, because the typing has to fall between opening
    // the run and executing its steps.
    open_run(host, "do it", id, std::nullopt);
    host.edit_host_doc([&](fm::DocMut& mut) {
      ASSERT_TRUE(mut.splice_text(id, c.typed_at, 0, " and Linus").ok());
    });
    ASSERT_TRUE(execute_steps(host, performer, id, c.steps).ok());
    EXPECT_EQ(host.blocks().back().text, c.paragraph);
    // Even the case that removes the instruction keeps the block, since typed text is left in it.
    EXPECT_EQ(host.blocks().back().id, id);
    EXPECT_EQ(hs::runs::read_runs(host.synced_host_doc()).size(), 1u);
  }
}

}  // namespace
}  // namespace vorn_agent
