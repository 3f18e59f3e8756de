/*
 * Exercises the parsing and applying of page edits against a small in-memory document. Each test
 * builds a fresh Doc, sends JSON bodies as the page would, and then reads the document back for
 * text, marks, history and block kinds. Refusals are checked twice: by a fragment of their
 * sentence, and by the document's heads and pending state staying as they were. Caret checks call
 * check_caret directly, since a caret is not an edit.
 */
#include "tools/room/web/page_edit.h"

#include <gtest/gtest.h>

#include "host/folio/history.h"
#include "host/folio/test_util.h"

namespace vorn_room::web {
namespace {

namespace fm = folio::model;

// One block of each kind the edits treat differently, in the order Title, para, item, cell, image.
// The refusal cases rely on that order: the title has nothing before it, and the cell follows a
// list item.
struct Doc : folio::testing::Fixture {
  Doc() : Fixture("Writer") {
    title = add("Title", fm::kHeading);
    para = add("hello world");
    item = add("one", fm::kListItem);
    EXPECT_TRUE(mut.stage_attr(item, "ordered", true).ok());
    cell = add("c", fm::kCell);
    image = add("", fm::kImage);
    // Committing the setup leaves nothing pending, so has_pending() in the refusal test can only
    // become true through a refused request, and the last version in the history is the edit under
    // test.
    doc.commit(1);
    doc.reset_save_point();
  }

  // A parse error and an apply error return through the same Result, so one table of bad bodies
  // covers both stages.
  vorn::Result<EditResult> apply(std::string_view body) {
    VORN_ASSIGN_OR_RETURN(auto request, parse_page_request(body));
    return apply_page_edit(doc, model, request, "Writer", clock);
  }

  std::string title, para, item, cell, image;
  vorn::FakeClock clock;
};

TEST(PageEdit, TypingIsAStampedChangeWithTheAuthorMark) {
  Doc d;
  // Deleting 6 at offset 5 removes " world". The inserted text has 9 scalar values, so the caret
  // lands at 5 + 9 = 14; counting UTF-8 bytes would give 16, as two of the letters take two bytes
  // each.
  auto typed = d.apply(R"({"op":"splice","block":")" + d.para +
                       R"(","at":5,"delete":6,"text":", ünïcode"})");
  ASSERT_TRUE(typed.ok()) << typed.error().chain();
  EXPECT_EQ(typed->block, d.para);
  EXPECT_EQ(typed->at, 14u);
  EXPECT_EQ(d.texts()[1], "hello, ünïcode");
  auto text = fm::block_obj(d.doc, d.model, d.para);
  std::vector<crdt::Mark> marks = d.doc.marks(*text);
  ASSERT_EQ(marks.size(), 1u);
  // The mark spans 5 to 14, the inserted text alone; "hello" stays unmarked.
  EXPECT_EQ(marks[0].start, 5u);
  EXPECT_EQ(marks[0].end, 14u);
  EXPECT_EQ(marks[0].name, "author");
  EXPECT_EQ(marks[0].value.as_str(), "Writer");
  auto versions = folio::history::versions(d.doc);
  EXPECT_EQ(versions.back().message, "typed text");
  EXPECT_EQ(versions.back().time, d.clock.wall_seconds());
}

TEST(PageEdit, EnterSplitsAndBackspaceJoins) {
  Doc d;
  // The space at offset 5 belongs to the tail, so the new paragraph starts with it and the later
  // join restores the text exactly.
  auto split = d.apply(R"({"op":"split","block":")" + d.para + R"(","at":5})");
  ASSERT_TRUE(split.ok()) << split.error().chain();
  EXPECT_EQ(d.texts(), (std::vector<std::string>{"Title", "hello", " world", "one", "c", ""}));
  auto blocks = *fm::materialize(d.doc, d.model);
  EXPECT_EQ(blocks[2].id, split->block);
  EXPECT_EQ(blocks[2].kind, fm::kParagraph);

  auto joined = d.apply(R"({"op":"join","block":")" + split->block + R"("})");
  ASSERT_TRUE(joined.ok()) << joined.error().chain();
  EXPECT_EQ(joined->block, d.para);
  // The caret goes to the seam: offset 5 is the length of "hello" before the tail was appended.
  EXPECT_EQ(joined->at, 5u);
  EXPECT_EQ(d.texts()[1], "hello world");
  EXPECT_EQ(d.texts().size(), 5u);

  // A list item goes on as another item of the same list.
  auto next = d.apply(R"({"op":"split","block":")" + d.item + R"(","at":3})");
  ASSERT_TRUE(next.ok());
  const fm::Block* added = fm::materialize(d.doc, d.model)->find(next->block);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->kind, fm::kListItem);
  EXPECT_EQ(added->attrs.flag("ordered"), true);

  // Enter again, on the new empty item, ends the list there.
  auto ended = d.apply(R"({"op":"split","block":")" + next->block + R"(","at":0})");
  ASSERT_TRUE(ended.ok());
  EXPECT_EQ(ended->block, next->block);
  EXPECT_EQ(fm::materialize(d.doc, d.model)->find(next->block)->kind, fm::kParagraph);
}

TEST(PageEdit, BadRequestsAreRefusedAndWriteNothing) {
  Doc d;
  const std::string p = d.para;
  // Offsets are tried just past the bound: the paragraph has 11 characters, so 12 is refused both
  // as a start and as 5 + 7. The overlong text still fits in kMaxRequestBytes, so it reaches the
  // limit on the splice and not the one on the body.
  const struct {
    std::string body;
    std::string refusal;
  } cases[] = {
      {"not json", "not one JSON object"},
      {"[1]", "not one JSON object"},
      {R"({"op":"splice","block":"x","at":0,"delete":0,"text":"a","op":"join"})",
       "not one JSON object"},
      {R"({"op":"paint","block":")" + p + R"("})", "unknown \"op\""},
      {R"({"op":"join"})", "names no block"},
      {R"({"op":"join","block":")" + p + R"(","extra":1})", "unknown field \"extra\""},
      {R"({"op":"splice","block":")" + p + R"(","at":-1,"delete":0,"text":"a"})",
       "character offset"},
      {R"({"op":"splice","block":")" + p + R"(","at":0,"delete":0})", "\"text\" must be"},
      {"{\"op\":\"splice\",\"block\":\"" + p + "\",\"at\":0,\"delete\":0,\"text\":\"\xff\"}",
       "not valid UTF-8"},
      {R"({"op":"splice","block":"nope","at":0,"delete":0,"text":"a"})", "no block \"nope\""},
      {R"({"op":"splice","block":")" + p + R"(","at":12,"delete":0,"text":"a"})",
       "offset 12 is past the end"},
      {R"({"op":"splice","block":")" + p + R"(","at":5,"delete":7,"text":""})",
       "offset 12 is past the end"},
      {R"({"op":"splice","block":")" + d.image + R"(","at":0,"delete":0,"text":"a"})",
       "holds no text"},
      {R"({"op":"split","block":")" + d.cell + R"(","at":0})", "cannot be split"},
      {R"({"op":"join","block":")" + d.title + R"("})", "no paragraph before"},
      {R"({"op":"join","block":")" + d.cell + R"("})", "no paragraph before"},
      {R"({"op":"caret","block":")" + p + R"(","at":1})", "not an edit"},
      {R"({"op":"splice","block":")" + p + R"(","at":0,"delete":0,"text":")" +
           std::string(kMaxSpliceChars + 1, 'a') + R"("})",
       "too long"},
  };
  // One document serves the whole table, so the heads are compared after each case; a write by one
  // would otherwise blur the next.
  const auto heads = d.doc.heads();
  for (const auto& c : cases) {
    auto result = d.apply(c.body);
    ASSERT_FALSE(result.ok()) << c.body;
    EXPECT_NE(result.error().message().find(c.refusal), std::string::npos)
        << c.body << " -> " << result.error().message();
    EXPECT_EQ(d.doc.heads(), heads) << c.body;
    EXPECT_FALSE(d.doc.has_pending()) << c.body;
  }
  EXPECT_FALSE(parse_page_request(std::string(kMaxRequestBytes + 1, ' ')).ok());
  EXPECT_EQ(parse_undo_request(R"({"run":"agent-run:b1"})")->run, "agent-run:b1");
  for (const char* bad : {R"({"run":""})", R"({"run":7})", R"({})", R"({"run":"a","x":1})",
                          R"({"run":"a","run":"b"})", "[]"}) {
    EXPECT_FALSE(parse_undo_request(bad).ok()) << bad;
  }
}

TEST(PageEdit, CaretsAreCheckedAgainstTheBlock) {
  Doc d;
  // Offset 11 is the end of the text and is valid, and a selection may run backwards, here from 11
  // to 2.
  EXPECT_TRUE(check_caret(d.doc, d.model, {d.para, 11, 2}).ok());
  EXPECT_FALSE(check_caret(d.doc, d.model, {d.para, 12, std::nullopt}).ok());
  // The far end of a selection is checked as well as its start.
  EXPECT_FALSE(check_caret(d.doc, d.model, {d.para, 0, 40}).ok());
  EXPECT_FALSE(check_caret(d.doc, d.model, {"gone", 0, std::nullopt}).ok());
}

}  // namespace
}  // namespace vorn_room::web
