/*
 * Runs edits through apply_word_processor_action on small in-memory documents and compares the
 * resulting block texts, kinds, attributes and marks with exact expected values. Most tests build
 * a TestDoc, keep the block ids that add() returns, apply one or more actions through the local
 * apply() helper and read the body back. Steps within a test build on each other, so a later
 * expectation depends on the edits before it. The last test goes through the registry instead,
 * from a JSON payload to an applied edit.
 */
#include "apps/word-processor/src/apply.h"

#include <gtest/gtest.h>

#include "apps/word-processor/src/check.h"
#include "apps/word-processor/src/test_doc.h"
#include "host/actions/registry.h"
#include "host/folio/blobstore.h"

namespace word_processor {
namespace {

using testing::TestDoc;
namespace fm = folio::model;

// Applies an action that is expected to succeed. The ASSERT leaves only this helper when it fails,
// so the calling test runs on and may report follow-up failures.
void apply(TestDoc& d, const WordProcessorAction& action) {
  auto status = apply_word_processor_action(action, d.doc);
  ASSERT_TRUE(status.ok()) << status.error().message();
}

// Gathers the (row, col) pairs of one table in body order, without sorting, so comparing with a
// row-by-row list checks the order of the cell blocks as well as their numbering. Each cell of the
// table must carry both attributes, because they are dereferenced unchecked.
std::vector<std::pair<int64_t, int64_t>> grid(TestDoc& d, std::string_view table) {
  std::vector<std::pair<int64_t, int64_t>> out;
  for (const auto& b : d.body()) {
    if (b.attrs.text("table") == table) {
      out.emplace_back(*b.attrs.integer("row"), *b.attrs.integer("col"));
    }
  }
  return out;
}

TEST(ApplyWordProcessorAction, RefusesUnopenedDocumentsAndStaleTargetsWithoutWriting) {
  crdt::Document empty;
  auto status = apply_word_processor_action(ReplaceBody{"# x"}, empty);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(), kUnavailableMessage);
  EXPECT_FALSE(empty.has_pending());

  TestDoc d;
  std::string a = d.add("abc");
  // Committing the setup clears the pending edits; otherwise has_pending() below could not show
  // that the refused action staged nothing.
  d.doc.commit(0);
  // "abc" has three characters, so offset 4 lies past the end and the target counts as stale.
  status = apply_word_processor_action(SpliceText{Region::kBody, a, 4, 0, "x"}, d.doc);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(), kStaleMessage);
  EXPECT_FALSE(d.doc.has_pending());
}

TEST(ApplyWordProcessorAction, SplitsMoveTheTailIntoANewBlock) {
  TestDoc d;
  std::string a = d.add("Hello world");
  // Offset 11 is the end of "Hello world": the tail is empty, yet a new block is still made, with
  // the requested kind and ordering.
  apply(d, SplitBlock{Region::kBody, a, 11, "list_item", true});
  EXPECT_EQ(d.texts(), (std::vector<std::string>{"Hello world", ""}));
  EXPECT_EQ(d.body()[1].kind, "list_item");
  EXPECT_EQ(d.body()[1].attrs.flag("ordered"), true);

  // Splitting at 5 leaves the space with the tail, giving " world", and the page break is recorded
  // as a flag on that new block instead of as a block of its own.
  apply(d, InsertPageBreak{Region::kBody, a, 5});
  EXPECT_EQ(d.texts(), (std::vector<std::string>{"Hello", " world", ""}));
  EXPECT_EQ(d.body()[1].attrs.flag("page_break_before"), true);
}

TEST(ApplyWordProcessorAction, InsertImageAtZeroMovesAllTextBelowTheImage) {
  TestDoc d;
  std::string a = d.add("Caption text");
  const std::vector<uint8_t> bytes = {1, 2, 3};
  // At offset 0 the original block stays in place with empty text, the image follows it and the
  // whole caption moves to a new paragraph. The height is not given, so no such attribute may
  // appear.
  apply(d, InsertImage{a, 0, bytes, 640, std::nullopt});
  EXPECT_EQ(d.texts(), (std::vector<std::string>{"", "", "Caption text"}));
  EXPECT_EQ(d.kinds(), (std::vector<std::string>{"paragraph", "image", "paragraph"}));
  const auto image = d.body()[1];
  EXPECT_EQ(image.attrs.text("blob"), folio::blobstore::hash_bytes(bytes));
  EXPECT_EQ(image.attrs.integer("width"), 640);
  EXPECT_FALSE(image.attrs.find("height"));
}

TEST(ApplyWordProcessorAction, ReplaceSelectionJoinsTheEndsAcrossBlocks) {
  TestDoc d;
  std::string a = d.add("Hello world");
  d.add("middle");
  std::string c = d.add("last line");
  // Keeps "Hello " (the first 6 characters) and "line" (from offset 5 of the last block), with
  // "big " between them. The block in the middle disappears and one block remains.
  apply(d, ReplaceSelection{Region::kBody, a, 6, c, 5, "big "});
  EXPECT_EQ(d.texts(), (std::vector<std::string>{"Hello big line"}));
}

TEST(ApplyWordProcessorAction, PasteFragmentSplitsAroundThePastedBlocks) {
  TestDoc d;
  std::string a = d.add("Start|End");
  // The range 5 to 6 covers the "|", which the paste replaces.
  PasteFragment paste{Region::kBody, a, 5, a, 6, {}, false};
  paste.blocks.push_back({"heading", "One", {{0, 3, "bold", MarkValue(true)}}, 2, {}, {}});
  paste.blocks.push_back({"list_item", "Two", {}, {}, true, std::string("center")});
  apply(d, paste);
  // The first pasted block merges into the text before the split, so its heading kind is lost,
  // while the last one keeps its own kind and takes the tail "End". The bold mark moves with its
  // text: 0..3 shifted by the 5 characters of "Start" is 5..8.
  EXPECT_EQ(d.texts(), (std::vector<std::string>{"StartOne", "TwoEnd"}));
  EXPECT_EQ(d.kinds(), (std::vector<std::string>{"paragraph", "list_item"}));
  EXPECT_EQ(d.body()[1].attrs.text("align"), "center");
  auto marks = d.doc.marks(*fm::block_obj(d.doc, d.model, a));
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].start, 5u);
  EXPECT_EQ(marks[0].end, 8u);
}

TEST(ApplyWordProcessorAction, TablesAreInsertedAndEditedCellByCell) {
  TestDoc d;
  std::string a = d.add("Before");
  std::string z = d.add("After");
  apply(d, InsertTable{a, 2, 3});
  auto body = d.body();
  // Two rows of three cells make 6 blocks, plus the paragraphs before and after.
  ASSERT_EQ(body.size(), 8u);
  std::string table(*body[1].attrs.text("table"));
  EXPECT_EQ(grid(d, table), (std::vector<std::pair<int64_t, int64_t>>{
                                {0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}}));
  EXPECT_EQ(d.body().back().id, z);

  // Inserting at 1 puts the new row between the two old ones, so the former row 1 must be
  // renumbered to 2.
  apply(d, EditTable{table, InsertRow{1}});
  EXPECT_EQ(grid(d, table),
            (std::vector<std::pair<int64_t, int64_t>>{
                {0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}, {2, 0}, {2, 1}, {2, 2}}));
  apply(d, EditTable{table, InsertColumn{0}});
  EXPECT_EQ(grid(d, table), (std::vector<std::pair<int64_t, int64_t>>{{0, 0},
                                                                      {0, 1},
                                                                      {0, 2},
                                                                      {0, 3},
                                                                      {1, 0},
                                                                      {1, 1},
                                                                      {1, 2},
                                                                      {1, 3},
                                                                      {2, 0},
                                                                      {2, 1},
                                                                      {2, 2},
                                                                      {2, 3}}));
  // The grid is 3 by 4 here; dropping a column and then a row leaves 2 by 3, numbered from zero
  // again without gaps.
  apply(d, EditTable{table, DeleteColumn{1}});
  apply(d, EditTable{table, DeleteRow{0}});
  EXPECT_EQ(grid(d, table), (std::vector<std::pair<int64_t, int64_t>>{
                                {0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}}));
  apply(d, EditTable{table, DeleteRow{1}});
  apply(d, EditTable{table, DeleteRow{0}});  // the last row: the whole table goes
  EXPECT_TRUE(grid(d, table).empty());
  EXPECT_EQ(d.texts(), (std::vector<std::string>{"Before", "After"}));
}

TEST(ApplyWordProcessorAction, GenerateTocReplacesEarlierTocLines) {
  TestDoc d;
  d.add("Intro");
  std::string h = d.add("Scope", fm::kHeading);
  std::string h2 = d.add("Plan", fm::kHeading);
  apply(d, GenerateToc{{{h, 3, " Scope ", 4}}});
  // The second run must remove the line made by the first, leaving two contents lines and the
  // three original blocks, 5 in all.
  apply(d, GenerateToc{{{h, 3, " Scope ", 4}, {h2, 1, "Plan", std::nullopt}}});
  auto body = d.body();
  ASSERT_EQ(body.size(), 5u);
  // Level 3 is indented by four spaces, the title loses its outer spaces, and the dots appear
  // because a page number is given. The entry without one is the bare title.
  EXPECT_EQ(body[0].text, "    Scope .......... 4");
  EXPECT_EQ(body[0].attrs.integer("toc_level"), 3);
  EXPECT_EQ(body[0].attrs.text("toc_heading"), h);
  EXPECT_EQ(body[1].text, "Plan");
  EXPECT_EQ(body[2].text, "Intro");
}

TEST(ApplyWordProcessorAction, StylesMarksAndMarginsWriteOnlyWhatIsGiven) {
  TestDoc d;
  std::string a = d.add("text");
  apply(d, ApplyNamedStyle{Region::kBody, {a}, "quote", std::nullopt, 2, std::nullopt});
  EXPECT_EQ(d.body()[0].kind, "paragraph");
  EXPECT_FALSE(d.body()[0].attrs.find("level"));
  EXPECT_EQ(d.body()[0].style(), "quote");

  apply(d, SetMark{Region::kBody, {{a, 0, 4}}, "bold", MarkValue(true), {}});
  // An absent value clears the mark on 0..2 only, so the bold range 0..4 shrinks to 2..4.
  apply(d, SetMark{Region::kBody, {{a, 0, 2}}, "bold", std::nullopt, {}});
  auto marks = d.doc.marks(*fm::block_obj(d.doc, d.model, a));
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].start, 2u);

  apply(d, SetPageMargins{72.0, 72.5, 4, 1234.125});
  // Margins are stored as text in the document's metadata, without needless decimals: 72.0 becomes
  // "72" while 1234.125 keeps its fraction.
  EXPECT_EQ(fm::meta_str(d.doc, d.model, "page_margin_top"), "72");
  EXPECT_EQ(fm::meta_str(d.doc, d.model, "page_margin_right"), "72.5");
  EXPECT_EQ(fm::meta_str(d.doc, d.model, "page_margin_left"), "1234.125");
}

TEST(ApplyWordProcessorAction, CommentsAndTrackedChangesSettle) {
  TestDoc d;
  std::string a = d.add("Some text here");
  (void)d.mut.insert_tracked_change(fm::Region::kBody, a, 0, 4, fm::ChangeKind::kInsertion, "Ann",
                                    "");
  (void)d.mut.insert_tracked_change(fm::Region::kBody, a, 5, 9, fm::ChangeKind::kDeletion, "Bo",
                                    "");
  // With no id given, both changes settle: the insertion over "Some" stays as text and the
  // deletion over "text" is carried out, which leaves two spaces in a row.
  apply(d, AcceptChanges{});
  EXPECT_TRUE(fm::change_ids(d.doc, d.model).empty());
  EXPECT_EQ(d.texts(), (std::vector<std::string>{"Some  here"}));

  apply(d, AddComment{a, 0, 4, "Ann", "2026-12-13", "Looks good"});
  auto comments = fm::comments(d.doc, d.model);
  ASSERT_EQ(comments.size(), 1u);
  EXPECT_EQ(comments[0].texts, (std::vector<std::string>{"Looks good"}));
  apply(d, ReplyToComment{comments[0].id, "Bo", "", "Thanks"});
  EXPECT_EQ(fm::comment_replies(d.doc, d.model, comments[0].id).size(), 1u);
  apply(d, ResolveComment{comments[0].id});
  EXPECT_TRUE(fm::comments(d.doc, d.model).empty());
}

TEST(WordProcessorRegistry, DecodesPayloadsIntoAppliableActions) {
  vorn_actions::registry::ActionRegistry registry;
  ASSERT_TRUE(register_word_processor(registry).ok());
  EXPECT_TRUE(registry.handles("word-processor.action"));
  EXPECT_FALSE(registry.handles("word-processor.operation"));

  // The payload lacks `rows`, so decoding itself fails and the message must name both the field
  // and the operation type.
  auto bad = registry.decode({"word-processor.action", R"({"InsertTable":{"after":"b"}})"});
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().message().find("missing field `rows`"), std::string::npos);
  EXPECT_NE(bad.error().message().find("word-processor.action"), std::string::npos);

  TestDoc d;
  std::string a = d.add("x");
  auto good = registry.decode(
      {"word-processor.action", R"({"InsertParagraph":{"after":")" + a + R"(","text":"y"}})"});
  ASSERT_TRUE(good.ok());
  EXPECT_EQ((*good)->debug(), R"(InsertParagraph {"after":")" + a + R"(","text":"y"})");
  EXPECT_FALSE((*good)->needs_application());
  ASSERT_TRUE((*good)->apply(d.doc).ok());
  EXPECT_EQ(d.texts(), (std::vector<std::string>{"x", "y"}));
}

}  // namespace
}  // namespace word_processor
