/*
 * Checks undoing a recorded run from end to end, with no room connection. A helper builds a
 * document whose history holds one agent run; the tests undo it by place number or id in a copy
 * and apply the returned update to the first document, as a participant and a room would. That
 * makes the update string the only thing passing between the two. The second test covers ids that
 * match no run and must leave the document untouched.
 */
#include "tools/room/undo_run.h"

#include <gtest/gtest.h>

#include "host/common/clock.h"
#include "host/folio/doc_mut.h"
#include "host/folio/genesis.h"
#include "host/ui/run_undo.h"

namespace vorn_room {
namespace {

namespace fm = folio::model;
namespace runs = vorn_ui::history_source::runs;

constexpr char kApp[] = "so.vorn.word-processor";

// A document where an agent ran "add words": it typed into the first paragraph and
// removed the instruction.
crdt::Document document_after_a_run() {
  crdt::Document doc = *fm::create_document(crdt::ActorId(std::string("Writer")));
  fm::Model model = *fm::open(doc);
  fm::IdGen ids = fm::seeded_id_gen(doc, model);
  fm::DocMut mut(doc, model, ids);
  std::string body = *mut.append_block_in(fm::Region::kBody, fm::kParagraph);
  EXPECT_TRUE(mut.splice_text(body, 0, 0, "words").ok());
  std::string instruction = *mut.append_block_in(fm::Region::kBody, fm::kParagraph);
  EXPECT_TRUE(mut.splice_text(instruction, 0, 0, "Claude: add words").ok());
  // The actor changes before "more " is typed, so the two commits that make up the run are written
  // as the agent and not as the writer.
  EXPECT_TRUE(doc.set_actor(crdt::ActorId(std::string("Claude"))).ok());
  const std::string message = "Agent task — agent-run:" + instruction + ": add words";
  EXPECT_TRUE(mut.splice_text(body, 0, 0, "more ").ok());
  auto edit = doc.commit(1, message);
  EXPECT_TRUE(mut.tombstone_block_in(fm::Region::kBody, instruction).ok());
  auto removal = doc.commit(2, message);
  // The record names the two changes by the hex ids their commits returned, so it can only be
  // written after both. It then goes into a commit of its own.
  EXPECT_TRUE(runs::record_run_with_details(
                  doc, {"add words", "436c61756465", std::nullopt, "add words", "summary"},
                  {{kApp, "Open document", "splice text (+5 -0)", edit->to_hex()},
                   {kApp, "Open document", "remove 1 block(s)", removal->to_hex()}})
                  .ok());
  doc.commit(3);
  return doc;
}

// Opens a fresh model on each call, so the result comes from the document itself and not from a
// model kept since before an update.
std::vector<std::string> texts(const crdt::Document& doc) {
  fm::Model model = *fm::open(doc);
  std::vector<std::string> out;
  for (const fm::Block& b : *fm::materialize(doc, model)) out.push_back(b.text);
  return out;
}

TEST(RoomUndo, UndoesARunAndRecordsTheUndoAsARun) {
  vorn::SystemClock clock;
  crdt::Document host = document_after_a_run();
  crdt::Document mine = host;
  auto done = undo_run(mine, "1", "Undo", kApp, clock);
  ASSERT_TRUE(done.ok()) << done.error().chain();
  EXPECT_TRUE(done->line.starts_with("undid run agent-run:")) << done->line;
  ASSERT_TRUE(host.apply_incremental(done->update).ok());
  // "more words" goes back to "words". The removed instruction paragraph does not return, so one
  // text is left.
  EXPECT_EQ(texts(host), std::vector<std::string>{"words"});

  std::vector<runs::ListedRun> listed = runs::list_runs(host);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[1].record.details.instruction, "Undo — add words");
  EXPECT_EQ(listed[1].undoes, listed[0].id);

  auto again = undo_run(mine, listed[0].id, "Undo", kApp, clock);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().message(), "run " + listed[0].id + " is already undone");

  // An undo is a run too: undoing it brings "more " back, while the first run, already undone, was
  // refused just above.
  auto redo = undo_run(mine, listed[1].id, "Undo", kApp, clock);
  ASSERT_TRUE(redo.ok()) << redo.error().chain();
  ASSERT_TRUE(host.apply_incremental(redo->update).ok());
  EXPECT_EQ(texts(host), std::vector<std::string>{"more words"});
}

TEST(RoomUndo, AnUnknownRunChangesNothing) {
  vorn::SystemClock clock;
  crdt::Document doc = document_after_a_run();
  const auto heads = doc.heads();
  // An id that was never recorded, a place past the single run, a place below the first one, and
  // an empty id.
  for (const char* id : {"agent-run:nope", "2", "0", ""}) {
    auto done = undo_run(doc, id, "Undo", kApp, clock);
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error().message(),
              "there is no run " + std::string(id) + " in this document's history");
  }
  // Equal heads show that nothing was committed, and no pending operations means none were left
  // open for a later commit to pick up.
  EXPECT_EQ(doc.heads(), heads);
  EXPECT_FALSE(doc.has_pending());
}

}  // namespace
}  // namespace vorn_room
