/*
 * Runs undo end to end on a small word-processor document. The fixture plays both sides: alice
 * types paragraphs, then the agent edits one, removes the instruction and records the run. The
 * tests find that run, stage its revert and compare the visible texts, which also shows staged
 * edits before they are committed.
 */
#include "host/ui/run_undo.h"

#include <gtest/gtest.h>

#include "host/folio/doc_mut.h"
#include "host/folio/genesis.h"
#include "host/folio/model.h"

namespace vorn_ui::history_source::runs {
namespace {

namespace fm = folio::model;

constexpr char kApp[] = "so.vorn.word-processor";

struct Room {
  Room()
      : doc(*fm::create_document(crdt::ActorId(std::string("alice")))),
        model(*fm::open(doc)),
        ids(fm::seeded_id_gen(doc, model)),
        mut(doc, model, ids) {}

  std::string add(std::string_view text) {
    std::string id = *mut.append_block_in(fm::Region::kBody, fm::kParagraph);
    EXPECT_TRUE(mut.splice_text(id, 0, 0, text).ok());
    doc.commit(1);
    return id;
  }
  // One agent run: an edit stamped with the run's id, the instruction removed, the record.
  std::string run(const std::string& instruction_block, const std::string& target,
                  std::vector<RunStep> extra = {}) {
    // The edits and the record are made under the agent's actor, and alice's is restored at the
    // end so that later additions are hers.
    EXPECT_TRUE(doc.set_actor(crdt::ActorId(std::string("Claude"))).ok());
    // The record below carries no run id, so list_runs has to recover it from this message; its
    // shape must stay one that stamped_run_id can parse.
    const std::string message = "Agent task — agent-run:" + instruction_block + ": add words";
    EXPECT_TRUE(mut.splice_text(target, 0, 0, "agent ").ok());
    // Edit and removal are committed separately so that each step has a change hash of its own to
    // name.
    auto edit = doc.commit(2, message);
    EXPECT_TRUE(mut.tombstone_block_in(fm::Region::kBody, instruction_block).ok());
    auto removal = doc.commit(3, message);
    std::vector<RunStep> steps = {{kApp, "Open document", "splice text", edit->to_hex()},
                                  {kApp, "Open document", "remove 1 block(s)", removal->to_hex()}};
    steps.insert(steps.end(), extra.begin(), extra.end());
    EXPECT_TRUE(record_run_with_details(
                    doc, {"add words", "436c61756465", "616c696365", "add words", "summary"}, steps)
                    .ok());
    doc.commit(4);
    EXPECT_TRUE(doc.set_actor(crdt::ActorId(std::string("alice"))).ok());
    return "agent-run:" + instruction_block;
  }
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const fm::Block& b : *fm::materialize(doc, model)) out.push_back(b.text);
    return out;
  }

  // Members are initialised in declaration order, and each one below takes those above it, so this
  // order must stay.
  crdt::Document doc;
  fm::Model model;
  fm::IdGen ids;
  fm::DocMut mut;
};

TEST(RunUndo, RevertsARunByItsIdAndNamesWhatLiesElsewhere) {
  Room r;
  std::string body = r.add("words");
  std::string instruction = r.add("Claude: add words");
  // 64 hex digits parse as a change hash, so this step is set aside for its application alone. The
  // next one has the right application but an entry that is not a hash, which covers the other
  // branch and the other phrase.
  RunStep chat{"so.vorn.chat", "", "Post message", std::string(64, 'b')};
  RunStep brokered{kApp, "", "Publish album", "broker:1:album#publish"};
  const std::string id = r.run(instruction, body, {chat, brokered});
  EXPECT_EQ(r.texts(), std::vector<std::string>{"agent words"});

  auto run = find_run(r.doc, id);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->paragraph, instruction);
  // The same run is reachable by its place, counted from 1.
  EXPECT_EQ(find_run(r.doc, "1")->id, id);
  EXPECT_FALSE(find_run(r.doc, "agent-run:nope"));

  auto staged = stage_undo(r.doc, *run, kApp);
  ASSERT_TRUE(staged.ok()) << staged.error().chain();
  EXPECT_EQ(staged->elsewhere, (std::vector<RunStep>{chat, brokered}));
  EXPECT_EQ(join_phrases(left_as_is(*staged)),
            "\"Post message\" in so.vorn.chat and \"Publish album\", which another application "
            "performed");
  // The instruction paragraph stays removed.
  EXPECT_EQ(r.texts(), std::vector<std::string>{"words"});
}

TEST(RunUndo, AnUndoIsARunThatCanBeUndoneInTurn) {
  Room r;
  std::string body = r.add("words");
  const std::string id = r.run(r.add("Claude: add words"), body);

  ASSERT_TRUE(r.doc.set_actor(crdt::ActorId(std::string("Claude"))).ok());
  auto staged = stage_undo(r.doc, *find_run(r.doc, id), kApp);
  ASSERT_TRUE(staged.ok());
  // The revert must be committed before the undo is recorded, because the undo's only step names
  // the hash of that commit.
  auto revert = r.doc.commit(5, "Undo");
  ASSERT_TRUE(record_undo_run(r.doc,
                              {undo_instruction(staged->run.record), "436c61756465", std::nullopt,
                               "undo", "summary"},
                              {{kApp, "Open document", "undo", revert->to_hex()}}, "undo-1", id)
                  .ok());
  r.doc.commit(6);
  EXPECT_EQ(r.texts(), std::vector<std::string>{"words"});

  std::vector<ListedRun> runs = list_runs(r.doc);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1].id, "undo-1");
  EXPECT_EQ(runs[1].record.details.instruction, "Undo — add words");
  // The undo is still in force, so it marks the first run; nothing undoes the undo itself.
  EXPECT_EQ(undone_runs(runs), (std::vector<bool>{true, false}));

  // Reverting the undo's own change brings the agent's words back, which works because the undo
  // was recorded with a step like any other run.
  ASSERT_TRUE(stage_undo(r.doc, runs[1], kApp).ok());
  r.doc.commit(7);
  EXPECT_EQ(r.texts(), std::vector<std::string>{"agent words"});
}

TEST(RunUndo, ARecordNamingChangesTheDocumentLacksStagesNothing) {
  Room r;
  std::string body = r.add("words");
  // The two real steps come first and could be reverted on their own; the added hash names a
  // change that was never made, so the whole staging has to fail.
  r.run(r.add("Claude: add words"), body,
        {{kApp, "Open document", "splice text", std::string(64, 'c')}});
  auto staged = stage_undo(r.doc, list_runs(r.doc)[0], kApp);
  ASSERT_FALSE(staged.ok());
  EXPECT_NE(staged.error().message().find("does not hold change cccc"), std::string::npos);
  // Together with the unchanged text below, this shows that the valid steps were not staged before
  // the error came back.
  EXPECT_FALSE(r.doc.has_pending());
  EXPECT_EQ(r.texts(), std::vector<std::string>{"agent words"});
}

}  // namespace
}  // namespace vorn_ui::history_source::runs
