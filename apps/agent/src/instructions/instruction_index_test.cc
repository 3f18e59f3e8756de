/*
 * Drives one in-memory document through edits and checks that the incrementally kept index gives
 * the same answers as a fresh look at the blocks. Editor owns the document, its model and two
 * indexes, and searches see whatever edits have been made so far, committed or not. One test
 * compares both ways after random edits. The others follow scripted edits, and several also read
 * full_scans() to show that the right answer came without another search of the whole Body. The
 * first search on an index is a full scan, so those tests search once before the edits they care
 * about.
 */
#include "apps/agent/src/instructions/instruction_index.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "apps/agent/src/instructions/search.h"
#include "host/folio/doc_mut.h"
#include "host/folio/genesis.h"

namespace vorn_agent {
namespace {

namespace fm = folio::model;

// A word-processor document edited in place, searched after each edit both ways.
class Editor {
 public:
  Editor()
      : doc_(*fm::create_document(crdt::ActorId("alice"))),
        model_(*fm::open(doc_)),
        ids_(fm::seeded_id_gen(doc_, model_)) {}

  fm::DocMut mut() { return fm::DocMut(doc_, model_, ids_); }
  fm::BlockList blocks() { return *fm::materialize(doc_, model_); }
  void commit() { doc_.commit(0); }

  std::optional<InstructionMatch> found() { return index.find(doc_, model_, blocks(), "Claude"); }
  // The reference that found() is held against.
  std::optional<InstructionMatch> searched() {
    return first_instruction(doc_, model_, blocks(), "Claude");
  }
  // Every instruction, through the index and block by block: "position:instruction".
  std::vector<std::string> all_found() {
    std::vector<std::string> out;
    for (const auto& m : all_index.find_all(doc_, model_, blocks(), "Claude")) {
      out.push_back(std::to_string(m.index) + ":" + m.instruction);
    }
    return out;
  }
  std::vector<std::string> all_searched() {
    std::vector<std::string> out;
    const InstructionMatcher matcher("Claude");
    const fm::BlockList list = blocks();
    for (size_t i = 0; i < list.size(); ++i) {
      if (auto instruction = matcher(doc_, model_, list[i])) {
        out.push_back(std::to_string(i) + ":" + *instruction);
      }
    }
    return out;
  }
  // The positions find_all reports as typed into.
  std::vector<size_t> typed_into() {
    std::vector<size_t> out;
    // find_all clears the typed-into set whenever it catches up, so a report lasts for one call: a
    // second call, or all_found(), with no edit between them loses it.
    for (const auto& m : all_index.find_all(doc_, model_, blocks(), "Claude")) {
      if (m.typed_into) out.push_back(m.index);
    }
    return out;
  }

  // Writes `text` over block `id` as `actor` would, marked as that actor's; an
  // empty `mark` leaves it unmarked.
  void write_as(const std::string& actor, const std::string& id, const std::string& text,
                const std::string& mark) {
    // The actor is switched before the splice because written_by_agent checks the actor id of each
    // character as well as the mark. Alice is restored at the end, since type() and the direct
    // edits count on her being the current actor.
    ASSERT_TRUE(doc_.set_actor(crdt::ActorId(actor)).ok());
    ASSERT_TRUE(mut().splice_text(id, 0, doc_.length(*obj(id)), text).ok());
    // The length is read again because the splice has changed it. `this->` is needed as the
    // parameter hides the method of the same name.
    if (!mark.empty() && !text.empty()) this->mark(id, 0, doc_.length(*obj(id)), mark);
    ASSERT_TRUE(doc_.set_actor(crdt::ActorId("alice")).ok());
  }
  // Types `text` at `at` as alice, without a mark.
  void type(const std::string& id, size_t at, const std::string& text) {
    ASSERT_TRUE(mut().splice_text(id, at, 0, text).ok());
  }
  void mark(const std::string& id, size_t start, size_t end, const std::string& author) {
    ASSERT_TRUE(doc_.mark(*obj(id), start, end, "author", crdt::ScalarValue::str(author)).ok());
  }
  bool own(const std::string& id) {
    for (const fm::Block& b : blocks()) {
      if (b.id == id) return written_by_agent(doc_, model_, b, "Claude");
    }
    // An id that is not in the Body also answers false.
    return false;
  }

  // Moves the block at `from` so it ends up at `to`, by writing the order list directly.
  void move(size_t from, size_t to) {
    // `from` serves as a position both in the materialized blocks and in the order list, so the
    // two must line up. The id is read before the deletion, and `to` counts in the list already
    // one shorter. The index sees an element inserted anew, not a written block.
    const crdt::ObjId order = model_.region(fm::Region::kBody).order;
    const std::string id = blocks()[from].id;
    ASSERT_TRUE(doc_.delete_index(order, from).ok());
    ASSERT_TRUE(doc_.insert(order, to, crdt::ScalarValue::str(id)).ok());
  }

  // Two indexes, because each remembers the revision it last searched at: with a shared one, the
  // first search after an edit would catch up and leave the second nothing to follow.
  InstructionIndex index;
  InstructionIndex all_index;

 private:
  std::optional<crdt::ObjId> obj(const std::string& id) { return fm::block_obj(doc_, model_, id); }

  // Members are initialized in the order declared here: model_ is opened from doc_, and ids_ is
  // seeded from both.
  crdt::Document doc_;
  fm::Model model_;
  fm::IdGen ids_;
};

void expect_same(const std::optional<InstructionMatch>& got,
                 const std::optional<InstructionMatch>& want, int step) {
  // A failed ASSERT returns from this helper alone, which is enough to keep the lines below from
  // reading an empty optional; the calling test goes on.
  ASSERT_EQ(got.has_value(), want.has_value()) << "step " << step;
  if (!want) return;
  EXPECT_EQ(got->index, want->index) << "step " << step;
  EXPECT_EQ(got->instruction, want->instruction) << "step " << step;
}

TEST(InstructionIndex, AgreesWithTheFullSearchUnderRandomEdits) {
  // Near misses sit beside real openings: "Claudette" parts from the prefix "claude:" at its
  // seventh character, 't' against ':', and "ask" at its first.
  const char* texts[] = {
      "Claude: do it", "  claude:Make A Table ", "CLAUDE:", "Claudette: no", "plain text", "",
      "ask Claude: no"};
  // Paragraph is listed twice so that half the picks can hold an instruction; the matcher turns
  // down other kinds.
  const char* kinds[] = {"paragraph", "paragraph", "heading", "list_item"};
  Editor editor;
  // The fixed seed repeats the same numbers, so a failing step can be reached again.
  std::mt19937 rng(7);
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  for (int i = 0; i < 12; ++i) ASSERT_TRUE(editor.mut().insert_block("", "paragraph").ok());
  editor.commit();
  for (int step = 0; step < 1500; ++step) {
    const fm::BlockList blocks = editor.blocks();
    const size_t n = blocks.size();
    const std::string block = n ? blocks[pick(n)].id : "";
    // Below four blocks the step inserts, which also keeps pick(n) and pick(n - 1) in the other
    // cases from dividing by zero.
    switch (n < 4 ? 0 : pick(8)) {
      case 0:
        ASSERT_TRUE(editor.mut().insert_block(block, kinds[pick(4)]).ok());
        break;
      case 1:
        ASSERT_TRUE(editor.mut().tombstone_block_in(fm::Region::kBody, block).ok());
        break;
      case 2:  // type a character, or rewrite the paragraph
      case 3: {
        const fm::Block& b = blocks[pick(n)];
        const auto edit = pick(2) ? editor.mut().splice_text(b.id, pick(b.chars + 1), 0, "c")
                                  : editor.mut().splice_text(b.id, 0, b.chars, texts[pick(7)]);
        ASSERT_TRUE(edit.ok());
        break;
      }
      case 4:
        // The text stays as it was, yet the answer can change, since the matcher asks for a
        // paragraph.
        ASSERT_TRUE(editor.mut().set_kind(block, kinds[pick(4)]).ok());
        break;
      case 5:
        editor.move(pick(n), pick(n - 1));
        break;
      case 6:  // the agent replies over a paragraph
        editor.write_as("Claude", block, "Claude: I can't \"that\".", "Claude");
        break;
      case 7:  // someone marks a paragraph as the agent's (or as theirs)
        if (const fm::Block& b = blocks[pick(n)]; b.chars > 0) {
          editor.mark(b.id, 0, b.chars, pick(2) ? "Claude" : "alice");
        }
        break;
    }
    // Two steps in three commit. A transaction left open at a search makes the index scan in full
    // once the revision has moved on, so both paths get exercised.
    if (pick(3)) editor.commit();  // otherwise the next edit joins the open transaction
    expect_same(editor.found(), editor.searched(), step);
    ASSERT_EQ(editor.all_found(), editor.all_searched()) << "step " << step;
  }
  // A full scan at each of the 1500 searches would reach this bound, so staying under it proves
  // that some were answered by following edits.
  EXPECT_LT(editor.index.full_scans(), 1500u);
  EXPECT_LT(editor.all_index.full_scans(), 1500u);
}

TEST(InstructionIndex, TypingIntoAParagraphReadsOnlyThatParagraph) {
  Editor editor;
  std::vector<std::string> ids;
  for (int i = 0; i < 50; ++i) {
    ids.push_back(*editor.mut().append_block_in(fm::Region::kBody, "paragraph"));
  }
  editor.commit();
  ASSERT_FALSE(editor.found());
  for (char c : std::string("Claude: hi")) {
    const size_t end = editor.blocks()[30].chars;
    ASSERT_TRUE(editor.mut().splice_text(ids[30], end, 0, std::string(1, c)).ok());
    editor.commit();
    editor.found();
  }
  ASSERT_TRUE(editor.mut().splice_text(ids[40], 0, 0, "Claude: later").ok());
  editor.commit();
  auto match = editor.found();
  ASSERT_TRUE(match);
  EXPECT_EQ(match->index, 30u);
  EXPECT_EQ(match->instruction, "hi");
  // Twelve searches so far: the first, one for each of the ten characters, and the last. The first
  // alone scanned.
  EXPECT_EQ(editor.index.full_scans(), 1u);
  // A paragraph that stops qualifying hands over to the next one.
  ASSERT_TRUE(editor.mut().splice_text(ids[30], 0, 1, "").ok());
  editor.commit();
  match = editor.found();
  ASSERT_TRUE(match);
  // Without its "C" paragraph 30 opens with "laude:" and leaves the candidates; 40 was already
  // one, so no scan is needed to find it.
  EXPECT_EQ(match->index, 40u);
  EXPECT_EQ(editor.index.full_scans(), 1u);
}

// A paragraph already in the document that an edit turns into an instruction is being
// typed; one that arrives whole, in a new paragraph, is not.
TEST(InstructionIndex, TellsAnInstructionTypedIntoAParagraphFromOneThatArrivedWhole) {
  Editor editor;
  std::vector<std::string> ids;
  for (int i = 0; i < 5; ++i) {
    ids.push_back(*editor.mut().append_block_in(fm::Region::kBody, "paragraph"));
  }
  editor.commit();
  // Uses up the initial scan, which reports nothing as typed into.
  EXPECT_TRUE(editor.typed_into().empty());
  for (const char* keys : {"Clau", "de: a", "dd"}) {
    editor.type(ids[2], editor.blocks()[2].chars, keys);
    editor.commit();
    // "Clau" does not match yet, "de: a" completes "Claude: a" and is reported, and "dd" extends a
    // paragraph that is already a candidate, so it is not reported again.
    EXPECT_EQ(editor.typed_into(),
              (keys == std::string("de: a") ? std::vector<size_t>{2} : std::vector<size_t>{}))
        << keys;
  }
  ASSERT_TRUE(editor.mut().append_block_in(fm::Region::kBody, "paragraph").ok());
  // No search runs between this commit and the next, so the index meets both at once: the pasted
  // block is written and also listed anew, and being listed anew takes it out of the typed-into
  // set.
  editor.commit();
  const std::string pasted = editor.blocks().back().id;
  editor.type(pasted, 0, "Claude: add a row");
  ASSERT_TRUE(editor.mut().append_block_in(fm::Region::kBody, "paragraph").ok());
  editor.commit();  // a new paragraph with its text, in one change
  EXPECT_TRUE(editor.typed_into().empty());
  EXPECT_EQ(editor.all_found(), (std::vector<std::string>{"2:add", "5:add a row"}));
}

TEST(InstructionIndex, FollowsMovedNewAndRemovedParagraphsWithoutSearchingEveryBlock) {
  Editor editor;
  std::vector<std::string> ids;
  for (int i = 0; i < 50; ++i) {
    ids.push_back(*editor.mut().append_block_in(fm::Region::kBody, "paragraph"));
  }
  editor.commit();
  ASSERT_FALSE(editor.found());
  struct Step {
    const char* what;
    std::function<void()> edit;
    size_t index;
    const char* instruction;
  };
  // Set by the third step and read by the fourth, so the lambdas capture it by reference. The
  // steps build on each other and must run in order.
  std::string early;
  const Step steps[] = {
      {"typed", [&] { editor.type(ids[40], 0, "Claude: late"); }, 40, "late"},
      {"moved up", [&] { editor.move(40, 10); }, 10, "late"},
      {"a new paragraph above",
       [&] {
         early = *editor.mut().insert_block(ids[2], "paragraph");
         editor.type(early, 0, "Claude: early");
       },
       3, "early"},
      {"that paragraph removed",
       [&] { ASSERT_TRUE(editor.mut().tombstone_block_in(fm::Region::kBody, early).ok()); }, 10,
       "late"},
  };
  for (const Step& step : steps) {
    step.edit();
    editor.commit();
    auto match = editor.found();
    ASSERT_TRUE(match) << step.what;
    EXPECT_EQ(match->index, step.index) << step.what;
    EXPECT_EQ(match->instruction, step.instruction) << step.what;
  }
  // Candidates are kept by id and their positions looked up at each search, so "late" going from
  // 10 to 11 and back as "early" comes and goes costs no scan.
  EXPECT_EQ(editor.index.full_scans(), 1u);
}

TEST(WrittenByAgent, OnlyTextTheAgentTypedAndMarkedWholeIsItsOwn) {
  Editor editor;
  const std::string id = *editor.mut().append_block_in(fm::Region::kBody, "paragraph");
  editor.commit();
  const std::string reply = "Claude: I can't \"x\".";
  struct Case {
    const char* what;
    std::function<void()> edit;
    bool own;
  };
  // Each refused reply fails a check in written_by_agent. With alice's mark on characters 0 to 3,
  // the agent's coverage starts at 3, past the 0 covered so far; text typed inside the reply fails
  // on its actor id even where the mark covers it.
  const Case cases[] = {
      {"an empty paragraph", [] {}, false},
      {"the agent's reply", [&] { editor.write_as("Claude", id, reply, "Claude"); }, true},
      {"typed by the agent, unmarked", [&] { editor.write_as("Claude", id, reply, ""); }, false},
      {"typed by a person, marked as the agent's",
       [&] { editor.write_as("alice", id, reply, "Claude"); }, false},
      {"a person typed inside the reply, under its mark",
       [&] {
         editor.write_as("Claude", id, reply, "Claude");
         editor.type(id, 9, "now ");
       },
       false},
      {"a person typed after the reply",
       [&] {
         editor.write_as("Claude", id, reply, "Claude");
         editor.type(id, reply.size(), " go on");
       },
       false},
      {"a person's mark over part of the reply",
       [&] {
         editor.write_as("Claude", id, reply, "Claude");
         editor.mark(id, 0, 3, "alice");
       },
       false},
      {"another agent's reply", [&] { editor.write_as("Kai", id, reply, "Kai"); }, false},
  };
  for (const Case& c : cases) {
    // Empties the paragraph so that no case inherits text from the one before; the first case
    // tests just this state.
    editor.write_as("alice", id, "", "");
    c.edit();
    editor.commit();
    EXPECT_EQ(editor.own(id), c.own) << c.what;
  }
}

TEST(InstructionIndex, PassesOverTheAgentsRepliesUntilSomeoneEditsThem) {
  Editor editor;
  const std::string reply = *editor.mut().append_block_in(fm::Region::kBody, "paragraph");
  const std::string below = *editor.mut().append_block_in(fm::Region::kBody, "paragraph");
  ASSERT_TRUE(editor.mut().splice_text(reply, 0, 0, "Claude: make a sandwich").ok());
  editor.commit();
  ASSERT_TRUE(editor.found());
  editor.write_as("Claude", reply, "Claude: I can't \"make a sandwich\".", "Claude");
  editor.commit();
  EXPECT_FALSE(editor.found());
  ASSERT_TRUE(editor.mut().splice_text(below, 0, 0, "Claude: add a table").ok());
  editor.commit();
  auto match = editor.found();
  ASSERT_TRUE(match);
  EXPECT_EQ(match->index, 1u);
  EXPECT_EQ(match->instruction, "add a table");
  // A person's word in the reply makes it theirs: it is the first instruction again.
  editor.type(reply, 7, " please");
  editor.commit();
  match = editor.found();
  ASSERT_TRUE(match);
  // The word went in at 7, right after "Claude:", so the prefix still matches while the new
  // characters carry alice's actor id.
  EXPECT_EQ(match->index, 0u);
  EXPECT_EQ(editor.index.full_scans(), 1u);
}

}  // namespace
}  // namespace vorn_agent
