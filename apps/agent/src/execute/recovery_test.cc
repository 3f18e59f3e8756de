#include "apps/agent/src/execute/recovery.h"

#include <gtest/gtest.h>

#include "apps/agent/src/execute/run_journal.h"
#include "apps/agent/src/testing/execution_test_util.h"
#include "host/ui/history_source.h"

namespace vorn_agent {
namespace {

namespace fm = folio::model;
namespace hs = vorn_ui::history_source;
namespace wp = word_processor;
using testing::FakeHost;

constexpr char kDraft[] = "Intro\n\nClaude: add a row and then publish\n\nClaude: later\n";
const crdt::ActorId kClaude("Claude");

// An agent that began the run of "Claude: add a row and then publish", inserted a
// paragraph and asked a provider to publish, then died: the room's document.
crdt::Document interrupted_room(std::string* paragraph) {
  FakeHost before(kDraft);
  before.pace_ms = std::chrono::milliseconds(0);
  *paragraph = before.id_of("Claude: add a row and then publish");
  open_run(before, "add a row and then publish", *paragraph, std::nullopt);
  *before.document_context() = run_context(before);
  EXPECT_TRUE(journal_run(before).ok());
  EXPECT_TRUE(
      apply_edit(before, *paragraph, wp::InsertParagraph{before.id_of("Intro"), "row"}).ok());
  EXPECT_TRUE(
      note_invocation(before, {"inv-1", "Publish album", std::string(kInvocationRequested)}).ok());
  return before.synced_host_doc().fork();
}

TEST(Recovery, AnInterruptedRunEndsWithWhatWasDoneAndIsNeverPlannedAgain) {
  std::string paragraph;
  FakeHost host(interrupted_room(&paragraph));
  host.pace_ms = std::chrono::milliseconds(0);
  auto begun = recover_runs(host);
  ASSERT_TRUE(begun.ok());
  EXPECT_EQ(*begun, std::set<std::string>{paragraph});
  EXPECT_EQ(host.texts(),
            (std::vector<std::string>{
                "Intro", "row",
                "Claude: I was stopped partway: I did \"insert paragraph\"; I can't tell whether "
                "\"Publish album\" happened and won't ask for it again, and the rest was not done.",
                "Claude: later"}));
  EXPECT_EQ(host.blocks()[2].id, paragraph);
  std::vector<hs::runs::RunRecord> runs = hs::runs::read_runs(host.synced_host_doc());
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].details.run_id, "agent-run:" + paragraph);
  ASSERT_EQ(runs[0].steps.size(), 2u);
  EXPECT_EQ(runs[0].steps[0].description, "insert paragraph");
  // The step recorded is the change that inserted the paragraph.
  auto change =
      host.document()->get_change_by_hash(*crdt::ChangeHash::from_hex(runs[0].steps[0].entry_id));
  ASSERT_TRUE(change);
  EXPECT_NE(change->message.value_or("").find("agent-run:" + paragraph), std::string::npos);
  EXPECT_TRUE(read_open_runs(*host.document(), kClaude).empty());

  // Started again, the agent finds the paragraph begun and ended: nothing more happens.
  FakeHost again(host.synced_host_doc());
  const size_t updates = again.updates.size();
  auto begun_again = recover_runs(again);
  ASSERT_TRUE(begun_again.ok());
  EXPECT_EQ(*begun_again, std::set<std::string>{paragraph});
  EXPECT_EQ(again.updates.size(), updates);
}

TEST(Recovery, ARunWhoseInstructionWasRemovedIsRecorded) {
  std::string paragraph;
  FakeHost host(interrupted_room(&paragraph));
  host.pace_ms = std::chrono::milliseconds(0);
  host.edit_host_doc([&](fm::DocMut& mut) {
    ASSERT_TRUE(mut.tombstone_block_in(fm::Region::kBody, paragraph).ok());
  });
  ASSERT_TRUE(recover_runs(host).ok());
  EXPECT_EQ(host.texts(), (std::vector<std::string>{"Intro", "row", "Claude: later"}));
  std::vector<hs::runs::RunRecord> runs = hs::runs::read_runs(host.synced_host_doc());
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].steps.size(), 1u);
}

// Journal entries and run records that another participant wrote, or that do not read
// as one, are absent: no crash, no reply, and the paragraph stays free to act on.
TEST(Recovery, ForgedAndMalformedEntriesReadAsAbsent) {
  FakeHost host(kDraft);
  host.pace_ms = std::chrono::milliseconds(0);
  const std::string later = host.id_of("Claude: later");
  const std::string run_id = "agent-run:" + later;
  host.edit_host_doc([&](fm::DocMut& mut) {
    crdt::Document& doc = mut.doc();
    // A journal entry in Claude's name, written by alice.
    auto journal = *doc.put_object(crdt::ObjId::root(), kJournalKey, crdt::ObjType::kMap);
    auto entry = *doc.put_object(journal, run_id, crdt::ObjType::kMap);
    ASSERT_TRUE(doc.put(entry, "actor", crdt::ScalarValue::str(kClaude.to_hex())).ok());
    ASSERT_TRUE(doc.put(entry, "paragraph", crdt::ScalarValue::str(later)).ok());
    ASSERT_TRUE(doc.put(entry, "instruction", crdt::ScalarValue::str("later")).ok());
    // Malformed ones: not maps, wrong types.
    ASSERT_TRUE(doc.put(journal, "agent-run:x", crdt::ScalarValue::int64(3)).ok());
    auto odd = *doc.put_object(journal, "agent-run:y", crdt::ObjType::kList);
    ASSERT_TRUE(doc.insert(odd, 0, crdt::ScalarValue::str("z")).ok());
    // A run record claiming the run.
    ASSERT_TRUE(hs::runs::record_run_with_details(
                    doc, {"later", kClaude.to_hex(), std::nullopt, "later", "done", run_id},
                    {{"word-processor", "Open document", "remove 1 block(s)", "00"}})
                    .ok());
  });
  auto begun = recover_runs(host);
  ASSERT_TRUE(begun.ok());
  EXPECT_TRUE(begun->empty());
  EXPECT_TRUE(host.updates.empty());
  EXPECT_TRUE(read_open_runs(*host.document(), kClaude).empty());

  // A journal root that is not a map at all.
  FakeHost odd(kDraft);
  odd.edit_host_doc([&](fm::DocMut& mut) {
    ASSERT_TRUE(mut.doc().put(crdt::ObjId::root(), kJournalKey, crdt::ScalarValue::str("x")).ok());
  });
  ASSERT_TRUE(recover_runs(odd).ok());
  EXPECT_TRUE(odd.updates.empty());
}

TEST(ElemIdText, RoundTripsAndRefusesAnythingElse) {
  const crdt::ElemId id{42, kClaude};
  EXPECT_EQ(parse_elem_id(elem_id_text(id)), id);
  for (const char* bad : {"", "@", "42", "42@", "@436c", "0@436c", "x@436c", "42@zz", "-1@436c"}) {
    EXPECT_FALSE(parse_elem_id(bad)) << bad;
  }
}

// A run begun in paragraph "p1", as the journal tests open it.
RunRecord run_of_p1() {
  RunRecord run;
  run.paragraph_id = "p1";
  run.run_id = "agent-run:p1";
  run.instruction = "add a row";
  run.summary = "s";
  return run;
}

// The journal keeps the instruction's characters as runs of ids in one string; entries
// that earlier builds wrote, a list of ids, still read.
TEST(RunJournal, InstructionCharsRoundTripAsRunsAndEarlierListsStillRead) {
  const crdt::ActorId host_actor("Host");
  const std::vector<crdt::ElemId> chars = {
      {5, kClaude}, {6, kClaude}, {7, kClaude}, {20, host_actor}, {9, kClaude}};
  crdt::Document doc;
  ASSERT_TRUE(doc.set_actor(kClaude).ok());
  RunRecord run = run_of_p1();
  run.instruction_chars = chars;
  ASSERT_TRUE(journal_open(doc, run, kClaude.to_hex()).ok());
  doc.commit(0);
  auto open = read_open_runs(doc, kClaude);
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].instruction_chars, chars);
  EXPECT_EQ(elem_id_runs_text(chars), "5@436c61756465+3,20@486f7374+1,9@436c61756465+1");

  // The earlier layout: an entry of the run alone, one list element per character.
  ASSERT_TRUE(journal_close(doc, run.run_id).ok());
  auto journal = doc.get(crdt::ObjId::root(), std::string(kJournalKey));
  ASSERT_TRUE(journal && journal->is_object());
  auto entry = doc.put_object(journal->obj_id(), run.run_id, crdt::ObjType::kMap);
  ASSERT_TRUE(entry.ok());
  for (auto [key, value] : {std::pair{"actor", kClaude.to_hex()}, {"paragraph", run.paragraph_id},
                            {"instruction", run.instruction}}) {
    ASSERT_TRUE(doc.put(*entry, key, crdt::ScalarValue::str(value)).ok());
  }
  auto list = doc.put_object(*entry, "chars", crdt::ObjType::kList);
  ASSERT_TRUE(list.ok());
  for (size_t i = 0; i < chars.size(); ++i) {
    ASSERT_TRUE(doc.insert(*list, i, crdt::ScalarValue::str(elem_id_text(chars[i]))).ok());
  }
  doc.commit(0);
  open = read_open_runs(doc, kClaude);
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].instruction_chars, chars);
  // Its end deletes it.
  ASSERT_TRUE(journal_close(doc, run.run_id).ok());
  doc.commit(0);
  EXPECT_TRUE(read_open_runs(doc, kClaude).empty());
  EXPECT_FALSE(doc.get(journal->obj_id(), run.run_id));
}

// Steps and invocations are one value each; a step staged with an edit names the change
// that commits it even when the edit's text takes more counters than the change has ops.
// Entries in the layout of earlier builds still read, and another participant's step
// written into the agent's entry does not.
TEST(RunJournal, StepsAndInvocationsReadInBothLayouts) {
  using crdt::ObjType;
  using crdt::ScalarValue;
  crdt::Document doc;
  ASSERT_TRUE(doc.set_actor(kClaude).ok());
  const RunRecord run = run_of_p1();
  ASSERT_TRUE(journal_open(doc, run, kClaude.to_hex()).ok());
  doc.commit(0);
  auto text = doc.put_object(crdt::ObjId::root(), "t", ObjType::kText);
  ASSERT_TRUE(text.ok());
  ASSERT_TRUE(doc.splice_text(*text, 0, 0, std::string(40, 'x')).ok());
  ASSERT_TRUE(journal_step(doc, run.run_id, {"wp", "Doc", "insert paragraph", ""}).ok());
  auto edit = doc.commit(0);
  ASSERT_TRUE(edit);
  ASSERT_TRUE(journal_invocation(doc, run.run_id, "inv-1", {"inv-1", "Publish", "requested"}).ok());
  doc.commit(0);
  ASSERT_TRUE(journal_invocation(doc, run.run_id, "inv-1", {"inv-1", "Publish", "completed"}).ok());
  doc.commit(0);

  crdt::Document other = doc.fork();
  ASSERT_TRUE(other.set_actor(crdt::ActorId("Host")).ok());
  auto journal = doc.get(crdt::ObjId::root(), std::string(kJournalKey));
  ASSERT_TRUE(journal && journal->is_object());
  auto entry = doc.get(journal->obj_id(), kClaude.to_hex());
  ASSERT_TRUE(entry && entry->is_object());
  ASSERT_TRUE(other.put(entry->obj_id(), "step 1", ScalarValue::str(R"(["a","b","c",""])")).ok());
  other.commit(0);
  ASSERT_TRUE(doc.merge(other).ok());

  auto open = read_open_runs(doc, kClaude);
  ASSERT_EQ(open.size(), 1u);
  ASSERT_EQ(open[0].steps.size(), 1u);
  EXPECT_EQ(open[0].steps[0].description, "insert paragraph");
  EXPECT_EQ(open[0].steps[0].entry_id, hs::entry_id_from_hash(*edit));
  ASSERT_EQ(open[0].invocations.size(), 1u);
  EXPECT_EQ(open[0].invocations[0].id, "inv-1");
  EXPECT_EQ(open[0].invocations[0].label, "Publish");
  EXPECT_EQ(open[0].invocations[0].state, "completed");

  // The earlier layout: a list of step maps and a map of invocation maps.
  auto steps = doc.put_object(entry->obj_id(), "steps", ObjType::kList);
  ASSERT_TRUE(steps.ok());
  auto step = doc.insert_object(*steps, 0, ObjType::kMap);
  ASSERT_TRUE(step.ok());
  for (const char* key : {"app", "resource", "description"}) {
    ASSERT_TRUE(doc.put(*step, key, ScalarValue::str(std::string("old ") + key)).ok());
  }
  ASSERT_TRUE(doc.put(*step, "entry", ScalarValue::str("e1")).ok());
  auto invocations = doc.put_object(entry->obj_id(), "invocations", ObjType::kMap);
  ASSERT_TRUE(invocations.ok());
  auto item = doc.put_object(*invocations, "inv-0", ObjType::kMap);
  ASSERT_TRUE(item.ok());
  ASSERT_TRUE(doc.put(*item, "label", ScalarValue::str("Share")).ok());
  doc.commit(0);
  open = read_open_runs(doc, kClaude);
  ASSERT_EQ(open.size(), 1u);
  ASSERT_EQ(open[0].steps.size(), 2u);
  EXPECT_EQ(open[0].steps[0].description, "old description");
  EXPECT_EQ(open[0].steps[0].entry_id, "e1");
  EXPECT_EQ(open[0].steps[1].description, "insert paragraph");
  ASSERT_EQ(open[0].invocations.size(), 2u);
  EXPECT_EQ(open[0].invocations[0].state, kInvocationRequested);
}

// Every run of an actor reuses its one entry: a run's end leaves nothing of it open, the
// next run starts with none of its steps, invocations or assigner, and what another
// participant writes into the entry never opens a run.
TEST(RunJournal, OneEntryServesEveryRunOfAnActor) {
  crdt::Document doc;
  ASSERT_TRUE(doc.set_actor(kClaude).ok());
  RunRecord first = run_of_p1();
  first.assigned_by = "486f7374";
  ASSERT_TRUE(journal_open(doc, first, kClaude.to_hex()).ok());
  ASSERT_TRUE(journal_step(doc, first.run_id, {"wp", "Doc", "insert paragraph", "e1"}).ok());
  ASSERT_TRUE(journal_invocation(doc, first.run_id, "inv-1", {"inv-1", "Publish", "requested"}).ok());
  doc.commit(0);
  ASSERT_EQ(read_open_runs(doc, kClaude).size(), 1u);
  ASSERT_TRUE(journal_close(doc, first.run_id).ok());
  doc.commit(0);
  EXPECT_TRUE(read_open_runs(doc, kClaude).empty());

  RunRecord second;
  second.paragraph_id = "p2";
  second.run_id = "agent-run:p2";
  second.instruction = "add a column";
  second.summary = "s";
  ASSERT_TRUE(journal_open(doc, second, kClaude.to_hex()).ok());
  doc.commit(0);
  auto open = read_open_runs(doc, kClaude);
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].run_id, "agent-run:p2");
  EXPECT_EQ(open[0].instruction, "add a column");
  EXPECT_FALSE(open[0].assigned_by);
  EXPECT_TRUE(open[0].steps.empty());
  EXPECT_TRUE(open[0].invocations.empty());
  auto journal = doc.get(crdt::ObjId::root(), std::string(kJournalKey));
  ASSERT_TRUE(journal && journal->is_object());
  EXPECT_EQ(doc.keys(journal->obj_id()), std::vector<std::string>{kClaude.to_hex()});
  ASSERT_TRUE(journal_close(doc, second.run_id).ok());
  doc.commit(0);

  // Another participant names a run in the agent's entry: still none is open.
  crdt::Document other = doc.fork();
  ASSERT_TRUE(other.set_actor(crdt::ActorId("Host")).ok());
  auto entry = other.get(journal->obj_id(), kClaude.to_hex());
  ASSERT_TRUE(entry && entry->is_object());
  ASSERT_TRUE(other.put(entry->obj_id(), "run", crdt::ScalarValue::str("agent-run:p1")).ok());
  ASSERT_TRUE(other.put(entry->obj_id(), "paragraph", crdt::ScalarValue::str("p1")).ok());
  other.commit(0);
  ASSERT_TRUE(doc.merge(other).ok());
  EXPECT_TRUE(read_open_runs(doc, kClaude).empty());
}

TEST(ElemIdRuns, RefusesMalformedAndOversizedRuns) {
  EXPECT_EQ(parse_elem_id_runs("", 10), std::vector<crdt::ElemId>{});
  EXPECT_EQ(
      parse_elem_id_runs("3@436c+2", 10),
      (std::vector<crdt::ElemId>{{3, crdt::ActorId("\x43\x6c")}, {4, crdt::ActorId("\x43\x6c")}}));
  for (const char* bad : {"3@436c", "3@436c+", "3@436c+0", "3@436c+x", "+2", "3@436c+2,,4@436c+1",
                          "3@436c+11", "3@436c+6,9@436c+5", "18446744073709551615@436c+2"}) {
    EXPECT_FALSE(parse_elem_id_runs(bad, 10)) << bad;
  }
}

}  // namespace
}  // namespace vorn_agent
