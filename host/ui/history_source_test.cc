/*
 * Exercises the run records through a real document: write, commit, then read back from a reloaded
 * copy, a fork or the same document. Whole records are compared with ==, so a field lost on either
 * side shows up as a failure.
 */
#include "host/ui/history_source.h"

#include <gtest/gtest.h>

#include "host/folio/genesis.h"

namespace vorn_ui::history_source {
namespace {

using runs::RunDetails;
using runs::RunRecord;
using runs::RunStep;

TEST(Runs, RecordedRunsReadBackInOrderOnEveryReplica) {
  crdt::Document doc = *folio::model::create_document(crdt::ActorId("Claude"));
  RunDetails first{"make a table", "436c61756465", "616e6e",
                   "make a table", "keywords",     "agent-run:p1"};
  std::vector<RunStep> steps = {
      {"so.vorn.word-processor", "Open document", "insert table 2x2", std::string(64, 'a')}};
  ASSERT_TRUE(runs::record_run_with_details(doc, first, steps).ok());
  // Leaves out assigned_by and run_id, so the comparison below also proves that absent optionals
  // come back as nullopt and not as "".
  RunDetails second{"caption", "436c61756465", std::nullopt, "caption", "no api key"};
  ASSERT_TRUE(runs::record_run_with_details(doc, second, {}).ok());
  doc.commit(1);

  auto copy = crdt::Document::load(doc.save());
  ASSERT_TRUE(copy.ok());
  EXPECT_EQ(runs::read_runs(*copy), (std::vector<RunRecord>{{first, steps}, {second, {}}}));
}

TEST(Runs, ARecordReadsAsWrittenByOnlyWhenThatParticipantWroteIt) {
  crdt::Document doc = *folio::model::create_document(crdt::ActorId("Claude"));
  ASSERT_TRUE(
      runs::record_run_with_details(doc, {"i", "436c61756465", {}, "i", "s", "r1"}, {}).ok());
  doc.commit(1);
  crdt::Document other = doc.fork();
  // The actor changes after the fork and before the write, so the second run map belongs to
  // mallory while its "actor" text equals that of the first.
  ASSERT_TRUE(other.set_actor(crdt::ActorId("mallory")).ok());
  // Written by mallory in Claude's name.
  ASSERT_TRUE(
      runs::record_run_with_details(other, {"j", "436c61756465", {}, "j", "s", "r2"}, {}).ok());
  other.commit(2);
  std::vector<RunRecord> own = runs::read_runs_written_by(other, crdt::ActorId("Claude"));
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(own[0].details.run_id, "r1");
  EXPECT_EQ(runs::read_runs(other).size(), 2u);
}

TEST(Runs, ADocumentWithoutTheSchemaGetsItsRunList) {
  // No root list exists here, so this takes the path of runs_list that creates one.
  crdt::Document doc;
  ASSERT_TRUE(runs::record_run_with_details(doc, {"i", "61", {}, "i", "s"}, {}).ok());
  EXPECT_EQ(runs::read_runs(doc).size(), 1u);
}

TEST(EntryIds, AreTheHashHexAndTheNewestIsTheGreatestHead) {
  crdt::Document doc;
  EXPECT_FALSE(newest_entry_id(doc));
  // A document has no head until something is committed, hence the put before the hash is taken.
  ASSERT_TRUE(doc.put(crdt::ObjId::root(), "k", crdt::ScalarValue::int64(1)).ok());
  auto hash = doc.commit(1);
  EXPECT_EQ(entry_id_from_hash(*hash), hash->to_hex());
  EXPECT_EQ(newest_entry_id(doc), hash->to_hex());
}

}  // namespace
}  // namespace vorn_ui::history_source
