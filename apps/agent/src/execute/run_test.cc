/*
 * These tests drive one agent run against a FakeHost, which keeps the presences, updates and
 * context clears it is sent so that they can be checked afterwards. A run goes through open_run,
 * run_context, apply_edit and close_run in that order, and the state passes between them in the
 * host's run and doc_context slots. Edits are checked both in the agent's own document and in the
 * copy the host builds from the updates. Time comes from the host's clock, so pacing is measured
 * there.
 */
#include "apps/agent/src/execute/run.h"

#include <gtest/gtest.h>

#include <sstream>

#include "apps/agent/src/testing/execution_test_util.h"
#include "host/common/log.h"
#include "host/folio/history.h"

namespace vorn_agent {
namespace {

namespace wp = word_processor;
namespace hs = vorn_ui::history_source;
using testing::FakeHost;

// An actor hex is the bytes of the actor's name: 61 6c 69 63 65 spells "alice".
const std::string kAliceHex = "616c696365";
// The first byte is 43, a capital C: the agent's actor id keeps the case of its name, unlike the
// lower-cased instruction prefix.
const std::string kClaudeHex = "436c61756465";

// Captures the log for one test.
class LogCapture {
 public:
  // The "debug" filter lets both the INFO and the WARN lines through that the tests look for. The
  // log holds a pointer to out_ from here on, so a capture must be uninstalled before its stream
  // goes away.
  LogCapture() { vorn::log::install(*vorn::log::Filter::parse("debug"), &out_); }
  // The destructor's body runs before the members are destroyed, so the log lets go of out_ while
  // it still exists.
  ~LogCapture() { vorn::log::uninstall(); }
  std::string text() const { return out_.str(); }

 private:
  std::ostringstream out_;
};

// The author is compared as actor hex. The fake document's text was written by alice, so she is
// the answer until someone other than the agent writes.
TEST(AssigningAuthor, IsTheNewestAuthorThatIsNeitherGenesisNorTheAgent) {
  FakeHost host("Hello\n");
  EXPECT_EQ(find_assigning_author(host.document(), kClaudeHex), kAliceHex);
  // The agent's own versions are skipped.
  ASSERT_TRUE(apply_edit(host, host.id_of("Hello"),
                         wp::SpliceText{wp::Region::kBody, host.id_of("Hello"), 0, 0, "x"})
                  .ok());
  // The newest change is now the agent's own "x", and the answer is still alice: the search goes
  // on past it to an older author.
  EXPECT_EQ(find_assigning_author(host.document(), kClaudeHex), kAliceHex);
  // A document holding only the genesis, or none at all, has no assigning author.
  crdt::Document genesis_only = *folio::model::create_document(crdt::ActorId("bob"));
  // The genesis is made with bob's actor id, and even so bob is not reported.
  EXPECT_EQ(find_assigning_author(&genesis_only, kClaudeHex), std::nullopt);
  EXPECT_EQ(find_assigning_author(nullptr, kClaudeHex), std::nullopt);
}

// The context is derived from the open run and the host's record. The first half has a document
// and an assigner; the second has neither a document nor an instruction, to show which parts are
// then left out.
TEST(RunContext, StampsTheRunWithItsResourceGroupAndAssigner) {
  FakeHost host("Hello\n");
  // Without an open run there is no context, so open_run has to come first.
  EXPECT_EQ(run_context(host), std::nullopt);
  open_run(host, "make a table", "p-1", std::nullopt);
  ASSERT_TRUE(host.run);
  // The run id is "agent-run:" followed by the paragraph id, here p-1.
  EXPECT_EQ(host.run->run_id, "agent-run:p-1");
  // With no summary given, the run takes kNoDecision.
  EXPECT_EQ(host.run->summary, "decision unavailable");
  EXPECT_EQ(host.run->assigned_by, kAliceHex);

  ActionContext context = *run_context(host);
  EXPECT_EQ(context.action_label, "Agent task");
  // This host has no record, so "active document" stands in for the id as well.
  EXPECT_EQ(context.resource, (vorn_actions::context::ContextResource{"active document", "document",
                                                                      "active document"}));
  EXPECT_EQ(context.app, (vorn_actions::context::ContextApp{"word-processor", "Agent"}));
  EXPECT_EQ(context.purpose, "make a table");
  // The group's id is the run id, which ties together the changes made during one run.
  EXPECT_EQ(context.group,
            (vorn_actions::context::ContextGroup{"agent-run:p-1", "make a table", "agent-run"}));
  EXPECT_EQ(context.facets,
            (std::vector<vorn_actions::context::Facet>{{"assigned-by", kAliceHex}}));

  host.record_ = "file:/tmp/a.md";
  FakeHost empty(nullptr);
  empty.record_ = "file:/tmp/a.md";
  open_run(empty, "", "p-2", "no api key");
  context = *run_context(empty);
  EXPECT_EQ(context.resource.id, "file:/tmp/a.md");
  // An empty instruction gives no purpose rather than an empty one, and without a document there
  // is no assigner and so no facet.
  EXPECT_EQ(context.purpose, std::nullopt);
  EXPECT_TRUE(context.facets.empty());
  EXPECT_EQ(empty.run->summary, "no api key");
}

// Follows a single insertion through its effects in order: presence, log line, update, author
// mark, commit, run step and the pause at the end.
TEST(ApplyEdit, TypedTextIsAnnouncedMarkedStampedRecordedAndPaced) {
  FakeHost host("Hello world\n\nClaude: say hi\n");
  const std::string target = host.id_of("Hello world");
  const std::string instruction = host.id_of("Claude: say hi");
  open_run(host, "say hi", instruction, std::nullopt);
  // Opening the run does not fill this slot here. The test sets it because the commit takes its
  // change message from it, as checked further down.
  host.doc_context = run_context(host);
  LogCapture log;

  // Offset 6 is just after "Hello ", so the four characters of "big " take up 6 to 10 and "world"
  // moves behind them.
  ASSERT_TRUE(
      apply_edit(host, instruction, wp::SpliceText{wp::Region::kBody, target, 6, 0, "big "}).ok());

  // Presence: started at the document resource, caret at the end of the
  // instruction, then selection and caret over the typed text, then finished.
  ASSERT_EQ(host.presences.size(), 5u);
  const vorn_wire::Location at_doc =
      vorn_wire::ResourceLocation{"word-processor", "word-processor.document"};
  const vorn_wire::Location at_par = vorn_wire::ParagraphLocation{"wp_block", instruction};
  auto activity = [](vorn_wire::ActivityState state) {
    vorn_wire::ActivityRecord record;
    record.action_id = "word-processor.edit";
    record.label = "splice text (+4 -0)";
    record.app_label = "Word Processor";
    record.resource_kind = "word-processor.document";
    record.state = std::move(state);
    return record;
  };
  EXPECT_EQ(host.presences[0].location, at_doc);
  EXPECT_EQ(host.presences[0].state,
            vorn_wire::PresenceState(activity(vorn_wire::ActivityStarted{})));
  EXPECT_EQ(host.presences[1].location, at_par);
  // "Claude: say hi" has 14 characters: 6 for the name, 2 for the colon and space, 6 for the
  // words. The caret first rests there, in the instruction, and not in the paragraph being edited.
  EXPECT_EQ(host.presences[1].state, vorn_wire::PresenceState(vorn_wire::Caret{14}));
  EXPECT_EQ(host.presences[2].state, vorn_wire::PresenceState(vorn_wire::Selection{6, 10}));
  EXPECT_EQ(host.presences[3].state, vorn_wire::PresenceState(vorn_wire::Caret{10}));
  EXPECT_EQ(host.presences[4].state,
            vorn_wire::PresenceState(activity(vorn_wire::ActivityFinished{})));
  EXPECT_NE(
      log.text().find("INFO vorn_agent::session: applied splice text (+4 -0) block=" + instruction),
      std::string::npos);

  // The update carries the whole change: the host's copy reads the same.
  ASSERT_EQ(host.updates.size(), 1u);
  // One update has to be enough to bring the host's copy to the same state, since nothing else is
  // sent for this edit.
  crdt::Document& synced = host.synced_host_doc();
  EXPECT_TRUE(crdt::same_state(synced, *host.document()));
  EXPECT_EQ(host.texts()[0], "Hello big world");

  // Only the typed characters carry the agent's author mark.
  folio::model::Model model = *folio::model::open(synced);
  auto text = folio::model::block_obj(synced, model, target);
  ASSERT_TRUE(text);
  std::vector<crdt::Mark> marks = synced.marks(*text);
  // A single mark means the text that was there before the edit stays unattributed to the agent.
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].name, "author");
  EXPECT_EQ(marks[0].start, 6u);
  // The end is exclusive: 6 plus the 4 typed characters.
  EXPECT_EQ(marks[0].end, 10u);
  EXPECT_EQ(marks[0].value, crdt::ScalarValue::str("Claude"));

  // The commit is the agent's, stamped with the run's change message.
  std::vector<folio::history::Version> versions = folio::history::versions(synced, kClaudeHex);
  EXPECT_TRUE(versions.back().own);
  EXPECT_EQ(versions.back().message, host.doc_context->change_message());
  EXPECT_EQ(versions.back().time, host.clock_.wall_seconds() - 0);

  // One run step for the new history entry, labelled for an untitled document.
  ASSERT_EQ(host.run->steps.size(), 1u);
  // The step's last field is the id of the newest history entry, which links the run to the change
  // it made. "Open document" is used because the host has no record.
  EXPECT_EQ(host.run->steps[0], (RunStep{"word-processor", "Open document", "splice text (+4 -0)",
                                         *hs::newest_entry_id(*host.document())}));
  // The default pace is slept on the host's clock once for the one edit.
  EXPECT_EQ(testing::elapsed(host.clock_), std::chrono::milliseconds(250));
}

// An empty insertion succeeds as a call but leaves no trace in the document or the run, and it is
// not followed by a pause.
TEST(ApplyEdit, AnEditThatChangesNothingIsAnnouncedAsNoChange) {
  FakeHost host("Hello\n");
  host.pace_ms = std::chrono::milliseconds(0);
  open_run(host, "x", host.id_of("Hello"), std::nullopt);
  LogCapture log;
  ASSERT_TRUE(apply_edit(host, host.id_of("Hello"),
                         wp::SpliceText{wp::Region::kBody, host.id_of("Hello"), 0, 0, ""})
                  .ok());
  EXPECT_TRUE(host.updates.empty());
  EXPECT_TRUE(host.run->steps.empty());
  // Two fewer than for a real edit: with nothing typed there is no range to select and no caret to
  // move, so the failure follows directly.
  ASSERT_EQ(host.presences.size(), 3u);
  // get_if gives null when the last presence is not an activity, hence the assertion before it is
  // dereferenced.
  auto* record = std::get_if<vorn_wire::ActivityRecord>(&host.presences[2].state);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->state, vorn_wire::ActivityState(vorn_wire::ActivityFailed{
                               "no_change", "The operation made no change"}));
  EXPECT_NE(log.text().find("WARN vorn_agent::session: splice text (+0 -0) changed nothing block="),
            std::string::npos);
  EXPECT_EQ(testing::elapsed(host.clock_), std::chrono::milliseconds(0));
}

// Covers an edit that cannot be applied and a host without a document. Both come back as errors,
// not as "no change".
TEST(ApplyEdit, FailuresNameTheEditAndCommitNothing) {
  FakeHost host("Hello\n");
  // The heads name the document's latest changes, so equal heads afterwards prove that nothing was
  // committed.
  const auto heads = host.document()->heads();
  auto stale = apply_edit(host, "p", wp::RemoveBlocks{{"no-such-block"}});
  ASSERT_FALSE(stale.ok());
  // The count is of the blocks asked for, not of those found: the one id named does not exist.
  EXPECT_EQ(stale.error().message(), "apply remove 1 block(s)");
  EXPECT_EQ(host.document()->heads(), heads);
  // Leftover pending operations would slip into whatever is committed next, so a failed edit must
  // leave none.
  EXPECT_FALSE(host.document()->has_pending());
  EXPECT_TRUE(host.updates.empty());

  FakeHost none(nullptr);
  auto missing = apply_edit(none, "p", wp::InsertParagraph{"p", "x"});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "no document yet");
  // The caret is still shown, at offset 0.
  ASSERT_EQ(none.presences.size(), 2u);
  EXPECT_EQ(none.presences[1].state, vorn_wire::PresenceState(vorn_wire::Caret{0}));
}

// Closing has two outcomes: a run with steps is written into the document and sent, while one
// without steps only frees the slots.
TEST(CloseRun, WritesARunWithStepsIntoTheHistoryAndClearsTheSlots) {
  FakeHost host("Hello\n\nClaude: shout\n");
  const std::string instruction = host.id_of("Claude: shout");
  open_run(host, "shout", instruction, "no api key");
  host.doc_context = run_context(host);
  ASSERT_TRUE(apply_edit(host, instruction,
                         wp::SpliceText{wp::Region::kBody, host.id_of("Hello"), 5, 0, "!"})
                  .ok());
  // Copied now, because close_run empties host.run and the steps are compared afterwards.
  const std::vector<RunStep> steps = host.run->steps;
  ASSERT_TRUE(close_run(host).ok());

  EXPECT_FALSE(host.run);
  EXPECT_FALSE(host.doc_context);
  EXPECT_EQ(host.app_context_clears, 1);
  // One update for the edit and one for the run record that close_run writes.
  ASSERT_EQ(host.updates.size(), 2u);
  std::vector<hs::runs::RunRecord> runs = hs::runs::read_runs(host.synced_host_doc());
  ASSERT_EQ(runs.size(), 1u);
  // The summary passed to open_run comes back unchanged, and the run id still ends in the
  // paragraph id.
  EXPECT_EQ(runs[0].details, (hs::runs::RunDetails{"shout", kClaudeHex, kAliceHex, "shout",
                                                   "no api key", "agent-run:" + instruction}));
  EXPECT_EQ(runs[0].steps, steps);

  // A run without steps leaves no history entry and sends nothing.
  open_run(host, "nothing", instruction, std::nullopt);
  ASSERT_TRUE(close_run(host).ok());
  // Both counts are the same as before the second run.
  EXPECT_EQ(host.updates.size(), 2u);
  EXPECT_EQ(hs::runs::read_runs(*host.document()).size(), 1u);
}

}  // namespace
}  // namespace vorn_agent
