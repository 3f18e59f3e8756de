#include "apps/agent/src/instructions/instruction_index.h"

#include <gtest/gtest.h>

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

  // Moves the block at `from` so it ends up at `to`, by writing the order list directly.
  void move(size_t from, size_t to) {
    const crdt::ObjId order = model_.region(fm::Region::kBody).order;
    const std::string id = blocks()[from].id;
    ASSERT_TRUE(doc_.delete_index(order, from).ok());
    ASSERT_TRUE(doc_.insert(order, to, crdt::ScalarValue::str(id)).ok());
  }

  InstructionIndex index;

 private:
  crdt::Document doc_;
  fm::Model model_;
  fm::IdGen ids_;
};

void expect_same(const std::optional<InstructionMatch>& got,
                 const std::optional<InstructionMatch>& want, int step) {
  ASSERT_EQ(got.has_value(), want.has_value()) << "step " << step;
  if (!want) return;
  EXPECT_EQ(got->index, want->index) << "step " << step;
  EXPECT_EQ(got->instruction, want->instruction) << "step " << step;
}

TEST(InstructionIndex, AgreesWithTheFullSearchUnderRandomEdits) {
  const char* texts[] = {
      "Claude: do it", "  claude:Make A Table ", "CLAUDE:", "Claudette: no", "plain text", "",
      "ask Claude: no"};
  const char* kinds[] = {"paragraph", "paragraph", "heading", "list_item"};
  Editor editor;
  std::mt19937 rng(7);
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  for (int i = 0; i < 12; ++i) ASSERT_TRUE(editor.mut().insert_block("", "paragraph").ok());
  editor.commit();
  for (int step = 0; step < 1500; ++step) {
    const fm::BlockList blocks = editor.blocks();
    const size_t n = blocks.size();
    const std::string block = n ? blocks[pick(n)].id : "";
    switch (n < 4 ? 0 : pick(6)) {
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
        ASSERT_TRUE(editor.mut().set_kind(block, kinds[pick(4)]).ok());
        break;
      case 5:
        editor.move(pick(n), pick(n - 1));
        break;
    }
    if (pick(3)) editor.commit();  // otherwise the next edit joins the open transaction
    expect_same(editor.found(), first_instruction(editor.blocks(), "Claude"), step);
  }
  EXPECT_LT(editor.index.full_scans(), 1500u);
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
  EXPECT_EQ(editor.index.full_scans(), 1u);
  // A paragraph that stops qualifying hands over to the next one.
  ASSERT_TRUE(editor.mut().splice_text(ids[30], 0, 1, "").ok());
  editor.commit();
  match = editor.found();
  ASSERT_TRUE(match);
  EXPECT_EQ(match->index, 40u);
  EXPECT_EQ(editor.index.full_scans(), 1u);
}

}  // namespace
}  // namespace vorn_agent
