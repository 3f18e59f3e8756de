/*
 * Checks which actions validate_word_processor_action accepts against a small live document,
 * mostly by testing a value on each side of a limit. The fixture builds that document anew for
 * each test and keeps the block ids, and its ok() helper turns an action into a yes or no while
 * also checking the refusal text. Tests that need a table of another shape build their own TestDoc
 * and call the validator directly. The last test needs no document: it runs the block attribute
 * and style property tables over one shared list of cases.
 */
#include "apps/word-processor/src/check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "apps/word-processor/src/test_doc.h"

namespace word_processor {
namespace {

using testing::TestDoc;

class CheckTest : public ::testing::Test {
 protected:
  // The ids returned by add are kept because the validator finds blocks by id. The text lengths
  // matter to the offsets used below: "Hello world" has 11 characters and "Second" has 6.
  void SetUp() override {
    para = doc.add("Hello world");
    second = doc.add("Second");
    heading = doc.add("Scope", folio::model::kHeading);
    image = doc.add("", folio::model::kImage);
    // Gives t1 a full 2 x 2 grid, so its valid row and column indexes are 0 and 1.
    for (int r = 0; r < 2; ++r) {
      for (int c = 0; c < 2; ++c) doc.add_cell("t1", r, c);
    }
    folio::model::Attrs props;
    // Both styles are stored with the same property, so a different answer for fancy and heading2
    // in DeleteStyle comes from the name alone.
    props.set("bold", true);
    (void)doc.mut.set_style("fancy", props);
    (void)doc.mut.set_style("heading2", props);
    // This block carries fancy as its style attribute, which makes it the one block that
    // DeleteStyle may list for that style.
    styled = doc.add("styled");
    (void)doc.mut.stage_attr(styled, "style", std::string("fancy"));
  }

  // A refusal must carry kStaleMessage whatever its cause; any other text fails the test even
  // where a refusal was expected.
  bool ok(const WordProcessorAction& action) {
    auto status = validate_word_processor_action(action, doc.doc, doc.model);
    if (!status.ok()) {
      EXPECT_EQ(status.error().message(), kStaleMessage);
    }
    return status.ok();
  }

  TestDoc doc;
  std::string para, second, heading, image, styled;
};

TEST_F(CheckTest, TextEditsStayInsideLiveBlocks) {
  // Offset 11 is the end of the text, where an insertion is still allowed; 12 is refused even when
  // nothing is inserted or deleted.
  EXPECT_TRUE(ok(SpliceText{Region::kBody, para, 11, 0, "!"}));
  // Deleting 6 from offset 5 ends exactly at 11, the end of the text. Deleting 7 would end at 12
  // and is refused.
  EXPECT_TRUE(ok(SpliceText{Region::kBody, para, 5, 6, ""}));
  EXPECT_FALSE(ok(SpliceText{Region::kBody, para, 12, 0, ""}));
  EXPECT_FALSE(ok(SpliceText{Region::kBody, para, 5, 7, ""}));
  // The block exists, but in the body, so looking it up in the header finds nothing.
  EXPECT_FALSE(ok(SpliceText{Region::kHeader, para, 0, 0, ""}));
  EXPECT_FALSE(ok(SpliceText{Region::kBody, "missing", 0, 0, ""}));

  EXPECT_TRUE(ok(ReplaceSelection{Region::kBody, para, 2, second, 3, "x"}));
  // Equal ends are a caret and pass. Reversed ends are refused, both within a block (4 to 3) and
  // across blocks, where second comes after para in document order.
  EXPECT_TRUE(ok(ReplaceSelection{Region::kBody, para, 3, para, 3, ""}));
  EXPECT_FALSE(ok(ReplaceSelection{Region::kBody, para, 4, para, 3, ""}));
  EXPECT_FALSE(ok(ReplaceSelection{Region::kBody, second, 0, para, 3, ""}));
  EXPECT_FALSE(ok(ReplaceSelection{Region::kBody, para, 0, second, 7, ""}));
}

TEST_F(CheckTest, LongTextsCountCharactersNotBytes) {
  // A text of exactly 1,000,000 characters passes and one more is refused.
  const std::string max(1'000'000, 'a');
  EXPECT_TRUE(ok(AddComment{para, 0, 5, "Ann", "", max}));
  EXPECT_FALSE(ok(AddComment{para, 0, 5, "Ann", "", max + "a"}));
  std::string wide;
  for (int i = 0; i < 500'000; ++i) wide += "é";  // 1,000,000 bytes, 500,000 characters
  // Doubling gives 1,000,000 characters in 2,000,000 bytes, so a limit counted in bytes would
  // refuse this text.
  wide += wide;
  EXPECT_TRUE(ok(SpliceText{Region::kBody, para, 0, 0, wide}));
  // An author of spaces alone counts as missing, a comment needs a non-empty range, and a date of
  // 129 characters is too long.
  EXPECT_FALSE(ok(AddComment{para, 0, 5, "  ", "", "x"}));
  EXPECT_FALSE(ok(AddComment{para, 5, 5, "Ann", "", "x"}));
  EXPECT_FALSE(ok(AddComment{para, 0, 5, "Ann", std::string(129, 'd'), "x"}));
}

TEST_F(CheckTest, TablesImagesAndStylesHaveFixedBounds) {
  EXPECT_FALSE(ok(InsertTable{para, 0, 2}));
  EXPECT_TRUE(ok(InsertTable{para, 1, 2}));
  // 100 rows by 100 columns is accepted, while 101 rows are refused even with only 2 columns.
  EXPECT_TRUE(ok(InsertTable{para, 100, 100}));
  EXPECT_FALSE(ok(InsertTable{para, 101, 2}));
  EXPECT_FALSE(ok(InsertTable{"missing", 1, 1}));

  // Opposite sides are limited by their sum: 5000 + 4500 = 9500 passes and 5000 + 4501 = 9501 does
  // not. A single side of 9501 fails as well.
  EXPECT_TRUE(ok(SetImageCrop{image, 5000, 0, 4500, 0}));
  EXPECT_FALSE(ok(SetImageCrop{image, 5000, 0, 4501, 0}));
  EXPECT_FALSE(ok(SetImageCrop{image, 0, 9501, 0, 0}));
  // A crop of zero changes nothing, yet it is refused because the block is not an image.
  EXPECT_FALSE(ok(SetImageCrop{para, 0, 0, 0, 0}));
  EXPECT_TRUE(ok(SetImageSize{image, 16, 100'000}));
  EXPECT_FALSE(ok(SetImageSize{image, 15, 100}));
  EXPECT_TRUE(ok(SetImagePlacement{image, "page", "both", -100'000, 100'000, 10'000}));
  EXPECT_FALSE(ok(SetImagePlacement{image, "float", "none", 0, 0, 0}));

  // The listed blocks must really use the style: styled does and para does not.
  EXPECT_TRUE(ok(DeleteStyle{"fancy", {styled}}));
  EXPECT_FALSE(ok(DeleteStyle{"fancy", {para}}));
  // heading2 is present in the document, so it is refused for its name and not because it is
  // missing.
  EXPECT_FALSE(ok(DeleteStyle{"heading2", {}}));
  EXPECT_FALSE(ok(DeleteStyle{"nonexistent", {}}));
  EXPECT_TRUE(ok(SetStyleProperty{"fancy", "size", 6.0}));
  EXPECT_FALSE(ok(SetStyleProperty{"fancy", "size", 5.9}));

  EXPECT_TRUE(ok(SetPageMargins{4.0, 10000.0, 72, 72}));
  EXPECT_FALSE(ok(SetPageMargins{3.99, 72, 72, 72}));
  EXPECT_FALSE(ok(SetPageMargins{std::numeric_limits<double>::infinity(), 72, 72, 72}));
}

TEST_F(CheckTest, TableEditsNeedACompleteGridUnderTheCap) {
  // An insertion index may equal the row count, which appends: with 2 rows, 2 passes and 3 fails.
  // A deletion must name an existing row or column, so 2 fails there.
  EXPECT_TRUE(ok(EditTable{"t1", InsertRow{2}}));
  EXPECT_FALSE(ok(EditTable{"t1", InsertRow{3}}));
  EXPECT_TRUE(ok(EditTable{"t1", DeleteColumn{1}}));
  EXPECT_FALSE(ok(EditTable{"t1", DeleteRow{2}}));
  EXPECT_FALSE(ok(EditTable{"t2", Delete{}}));

  // With 100 rows already, one more would make 101 and is refused. Adding a column to the same
  // table still passes, because it leaves the row count alone.
  TestDoc tall;
  for (int r = 0; r < 100; ++r) tall.add_cell("big", r, 0);
  EXPECT_FALSE(
      validate_word_processor_action(EditTable{"big", InsertRow{0}}, tall.doc, tall.model).ok());
  EXPECT_TRUE(
      validate_word_processor_action(EditTable{"big", InsertColumn{1}}, tall.doc, tall.model).ok());

  TestDoc ragged;  // three cells cannot be a rows x columns grid
  ragged.add_cell("r", 0, 0);
  ragged.add_cell("r", 0, 1);
  ragged.add_cell("r", 1, 0);
  // Even deleting the whole table is refused, although Delete carries no index that could be out
  // of range.
  EXPECT_FALSE(
      validate_word_processor_action(EditTable{"r", Delete{}}, ragged.doc, ragged.model).ok());
}

TEST_F(CheckTest, TocEntriesNameDistinctHeadings) {
  EXPECT_TRUE(ok(GenerateToc{{{heading, 1, "Scope", 4}}}));
  // The level and title differ, but both entries name the same heading block, and that alone is
  // enough for a refusal.
  EXPECT_FALSE(ok(GenerateToc{{{heading, 1, "Scope", {}}, {heading, 2, "Again", {}}}}));
  EXPECT_FALSE(ok(GenerateToc{{{para, 1, "Not a heading", {}}}}));
  EXPECT_FALSE(ok(GenerateToc{{{heading, 10, "Too deep", {}}}}));
  EXPECT_FALSE(ok(GenerateToc{{{heading, 1, "Far", 100'001}}}));
  EXPECT_FALSE(ok(GenerateToc{}));
}

TEST_F(CheckTest, MarksAndLinksAreChecked) {
  Span span{para, 0, 5};
  EXPECT_TRUE(ok(SetMark{Region::kBody, {span}, "link", MarkValue("https://example.org"), {}}));
  // A link mark without a value has no target to check, so it passes. When a value is given it
  // must be text with an accepted scheme.
  EXPECT_TRUE(ok(SetMark{Region::kBody, {span}, "link", std::nullopt, {}}));
  EXPECT_FALSE(ok(SetMark{Region::kBody, {span}, "link", MarkValue("javascript:x"), {}}));
  EXPECT_FALSE(ok(SetMark{Region::kBody, {span}, "link", MarkValue(int64_t{1}), {}}));
  EXPECT_FALSE(ok(SetMark{Region::kBody, {}, "bold", MarkValue(true), {}}));
  EXPECT_FALSE(ok(SetMark{Region::kBody, {{para, 5, 5}}, "bold", MarkValue(true), {}}));
  // A mark name containing a space is refused, and so is such a name in the list of marks to
  // clear.
  EXPECT_FALSE(ok(SetMark{Region::kBody, {span}, "bold face", MarkValue(true), {}}));
  EXPECT_FALSE(ok(SetMark{Region::kBody, {span}, "bold", MarkValue(true), {"it alic"}}));
}

TEST_F(CheckTest, BlockListsAreNonEmptyDistinctAndLive) {
  EXPECT_TRUE(ok(RemoveBlocks{{para, second}}));
  EXPECT_FALSE(ok(RemoveBlocks{{para, para}}));
  EXPECT_FALSE(ok(RemoveBlocks{{}}));
  EXPECT_FALSE(ok(SetParagraphStyle{Region::kBody, {para}, "heading", 10, {}}));
  // Splitting at 11, the end of the text, is allowed.
  EXPECT_TRUE(ok(SplitBlock{Region::kBody, para, 11, "list_item", true}));
  EXPECT_FALSE(ok(SplitBlock{Region::kBody, para, 11, "heading", {}}));
  EXPECT_FALSE(ok(InsertField{Region::kBody, para, 0, "date"}));
  // Without an id no particular change has to exist; with one, the change must be found in the
  // document.
  EXPECT_TRUE(ok(AcceptChanges{}));
  EXPECT_FALSE(ok(AcceptChanges{"no-such-change"}));
  EXPECT_FALSE(ok(ResolveComment{""}));
  EXPECT_FALSE(ok(InsertImage{para, 0, {}, {}, {}}));
  // Image bytes are required, but width and height are optional and independent: here only the
  // width is given.
  EXPECT_TRUE(ok(InsertImage{para, 0, {1, 2}, 1, {}}));
}

TEST(BlockAttrAndStyleTables, AcceptOnlyListedKeysAndValues) {
  // block and style hold the expected answers of the two tables for the same key and value, so
  // each row also shows where the tables differ.
  struct Case {
    const char* key;
    AttrValue value;
    bool block, style;
  };
  // The type counts as well as the range: width takes the integer 100,000 but not the real 5.0.
  // Limits come in pairs, such as 4096 and 4097 characters for tab_stops. Only first_line_indent
  // is shown taking a negative value; indent refuses -0.5.
  const Case cases[] = {
      {"align", std::string("justify"), true, true},
      {"align", std::string("middle"), false, false},
      {"page_break_before", true, true, false},
      {"flip_h", int64_t{1}, false, false},
      {"indent", 10000.0, true, true},
      {"indent", -0.5, false, false},
      {"first_line_indent", -10000.0, true, false},
      {"line_spacing", std::nan(""), false, false},
      {"tab_stops", std::string(4096, 'x'), true, false},
      {"tab_stops", std::string(4097, 'x'), false, false},
      {"width", int64_t{100'000}, true, false},
      {"width", int64_t{0}, false, false},
      {"width", 5.0, false, false},
      {"font", std::string("serif"), false, true},
      {"size", 200.0, false, true},
      {"size", 200.5, false, false},
      {"bold", false, false, true},
      {"color", std::string("#a0B1c2"), false, true},
      {"color", std::string("#a0B1cg"), false, false},
      {"name", std::string(256, 'n'), false, true},
      {"name", std::string(257, 'n'), false, false},
      {"space_after", 0.0, false, true},
      {"unknown", true, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(block_attr_allowed(c.key, c.value), c.block) << c.key;
    EXPECT_EQ(style_property_allowed(c.key, c.value), c.style) << c.key;
  }
}

}  // namespace
}  // namespace word_processor
