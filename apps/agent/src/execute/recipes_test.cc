/*
 * Checks the text rules directly and the recipes through run_for, which finds the instruction
 * paragraph by its exact text and calls run_recipe on a FakeHost built from a short Markdown
 * draft. The assertions then look at the resulting blocks, the steps of the run, or the reply.
 * Tests that count steps call open_run first, since the steps are read from the host's run. Some
 * set pace_ms to zero because timing is not what they check.
 */
#include "apps/agent/src/execute/recipes.h"

#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "apps/agent/src/testing/execution_test_util.h"

namespace vorn_agent {
namespace {

namespace fm = folio::model;
using testing::FakeHost;

using Grid = std::map<std::pair<int64_t, int64_t>, std::string>;

// Every table's cells by (row, col), keyed by the table id.
std::map<std::string, Grid> tables_of(const std::vector<fm::Block>& blocks) {
  // Keyed by table id first, because two tables both have a cell at (0, 0) and would overwrite
  // each other in one grid. The attributes are dereferenced unchecked, so each cell must carry
  // "table", "row" and "col".
  std::map<std::string, Grid> tables;
  for (const fm::Block& b : blocks) {
    if (b.kind != fm::kCell) continue;
    tables[std::string(*b.attrs.text("table"))]
          [{*b.attrs.integer("row"), *b.attrs.integer("col")}] = b.text;
  }
  return tables;
}

// Runs a recipe for the instruction paragraph that reads `instruction`.
vorn::Result<RecipeOutcome> run_for(FakeHost& host, Recipe recipe, std::string_view instruction) {
  // The snapshot is moved into the recipe, so no second handle stays here; one would spoil the
  // listing_copies checks, which expect zero copies after the edits.
  fm::BlockList blocks = *host.document_blocks();
  for (size_t i = 0; i < blocks.size(); ++i) {
    // Returning at once matters: `blocks` has been moved from and must not be read by another turn
    // of the loop. The match is on the whole text, so callers pass the "Claude: " prefix too.
    if (blocks[i].text == instruction) return run_recipe(host, recipe, std::move(blocks), i);
  }
  return vorn::Error("no instruction");
}

TEST(SplitCells, TheFirstSeparatorFoundSplitsTheWholeText) {
  // "x - y: z" holds two separators and splits only at " - ", which ranks above ": ". The empty
  // string still yields one empty cell.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"Alice \u2014 Engineer", {"Alice", "Engineer"}},
      {"  a \u2013 b \u2013 c  ", {"a", "b", "c"}},
      {"Name: Role", {"Name", "Role"}},
      {"Owner: Engineer, London", {"Owner", "Engineer, London"}},
      {"x - y: z", {"x", "y: z"}},
      {"a, , b", {"a", "", "b"}},
      {"solo", {"solo"}},
      {"no\u2014spaces", {"no\u2014spaces"}},
      {"", {""}},
  };
  for (const auto& [text, cells] : cases) EXPECT_EQ(split_cells(text), cells) << text;
}

TEST(LooksLikeLabel, ShortUnpunctuatedLinesOnly) {
  EXPECT_TRUE(looks_like_label("  Background "));
  EXPECT_TRUE(looks_like_label("one two three four five six seven eight"));
  // Nine words in 44 characters, so only the word limit can refuse it.
  EXPECT_FALSE(looks_like_label("one two three four five six seven eight nine"));
  // A single word of 61 characters, so only the length limit can refuse it; 60 still passes.
  EXPECT_FALSE(looks_like_label(std::string(61, 'x')));
  EXPECT_TRUE(looks_like_label(std::string(60, 'x')));
  for (const char* ending : {"Done.", "Why?", "Go!", "First,"})
    EXPECT_FALSE(looks_like_label(ending));
  EXPECT_FALSE(looks_like_label("   "));
}

TEST(TableRecipe, BulletsBecomeATableAndGo) {
  FakeHost host(
      "Team\n\n- Alice \u2014 Engineer\n- Bob \u2014 Designer\n- Carol \u2014 Manager\n\n"
      "Claude: turn the bullets into a table\n");
  // The run has to be open before the recipe starts, as the step count below is taken from it.
  open_run(host, "turn the bullets into a table", "p", std::nullopt);
  auto outcome = run_for(host, Recipe::kTable, "Claude: turn the bullets into a table");
  ASSERT_TRUE(outcome.ok()) << outcome.error().chain();
  EXPECT_FALSE(outcome->reply);
  // No snapshot was held across the edits, so no read after one copied the listing.
  EXPECT_EQ(fm::open(*host.document())->listing_copies(fm::Region::kBody), 0u);

  auto tables = tables_of(host.blocks());
  // Exactly one table: three bullets with two cells each make a grid of three rows and two
  // columns.
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables.begin()->second, (Grid{{{0, 0}, "Alice"},
                                          {{0, 1}, "Engineer"},
                                          {{1, 0}, "Bob"},
                                          {{1, 1}, "Designer"},
                                          {{2, 0}, "Carol"},
                                          {{2, 1}, "Manager"}}));
  // The bullets are gone; the table sits where they were.
  std::vector<std::string> kinds;
  for (const fm::Block& b : host.blocks()) kinds.push_back(b.kind);
  EXPECT_EQ(kinds, (std::vector<std::string>{"paragraph", "cell", "cell", "cell", "cell", "cell",
                                             "cell", "paragraph"}));
  // 2 + r x c paced edits, each one a run step, each reaching the room.
  EXPECT_EQ(host.run->steps.size(), 8u);
  // Insert, six cells and removal make 2 + 3 x 2 = 8 edits; at 250 ms each, that is 2000 ms on the
  // host's clock.
  EXPECT_EQ(testing::elapsed(host.clock_), std::chrono::milliseconds(8 * 250));
  EXPECT_TRUE(crdt::same_state(host.synced_host_doc(), *host.document()));
}

TEST(TableRecipe, RowsArePaddedAndEmptyCellsAreNotTyped) {
  // The widest row has two cells, because "Owner: Engineer, London" splits at the colon alone, so
  // "solo" is the row that needs padding.
  FakeHost host("- Name: Role\n- Owner: Engineer, London\n- solo\n\nClaude: table\n");
  host.pace_ms = std::chrono::milliseconds(0);
  open_run(host, "table", "p", std::nullopt);
  ASSERT_TRUE(run_for(host, Recipe::kTable, "Claude: table").ok());
  auto tables = tables_of(host.blocks());
  ASSERT_EQ(tables.size(), 1u);
  // The padded cell (2, 1) is in the table with empty text, although no edit was spent on it.
  EXPECT_EQ(tables.begin()->second, (Grid{{{0, 0}, "Name"},
                                          {{0, 1}, "Role"},
                                          {{1, 0}, "Owner"},
                                          {{1, 1}, "Engineer, London"},
                                          {{2, 0}, "solo"},
                                          {{2, 1}, ""}}));
  // Insert, five typed cells, removal.
  EXPECT_EQ(host.run->steps.size(), 7u);
}

TEST(TableRecipe, BlankParagraphsAreSkippedOnlyBelowTheRun) {
  FakeHost host("- top\n- upper\n- lower\n\nClaude: table\n");
  host.pace_ms = std::chrono::milliseconds(0);
  const std::string instruction = host.id_of("Claude: table");
  // A blank paragraph between the run and the instruction, and one inside the run.
  host.insert_after(host.id_of("lower"), fm::kParagraph, "");
  // A paragraph holding one space also counts as blank, but between two bullets it ends the upward
  // scan, which leaves "top" out of the run.
  host.insert_after(host.id_of("top"), fm::kParagraph, " ");
  ASSERT_TRUE(run_for(host, Recipe::kTable, "Claude: table").ok());

  auto tables = tables_of(host.blocks());
  ASSERT_EQ(tables.size(), 1u);
  // Neither bullet has a separator, so the table has a single column.
  EXPECT_EQ(tables.begin()->second, (Grid{{{0, 0}, "upper"}, {{1, 0}, "lower"}}));
  // "top" was neither put in the table nor removed with the other bullets.
  EXPECT_EQ(host.texts().front(), "top");
}

TEST(TableRecipe, AnExistingTableIsNotMistakenForTheNewOne) {
  // The old table stands before the bullet, so a search for the first table that ignored the ids
  // already present would pick it and type "x" and "y" into its cells.
  FakeHost host("| a | b |\n|---|---|\n| c | d |\n\n- x: y\n\nClaude: table\n");
  host.pace_ms = std::chrono::milliseconds(0);
  ASSERT_TRUE(run_for(host, Recipe::kTable, "Claude: table").ok());
  auto tables = tables_of(host.blocks());
  ASSERT_EQ(tables.size(), 2u);
  int found = 0;
  // The map is ordered by table id, which does not tell old from new, so both grids are compared
  // and exactly one must match.
  for (const auto& [id, grid] : tables) found += grid == Grid{{{0, 0}, "x"}, {{0, 1}, "y"}};
  EXPECT_EQ(found, 1);
}

TEST(TableRecipe, NoBulletsAboveGivesTheReplyAndTouchesNothing) {
  // Bullets further up, behind a paragraph, do not count.
  FakeHost host("- a\n\nText\n\nClaude: table\n");
  // The heads name the latest changes of the document, so equal heads afterwards show that nothing
  // was committed.
  auto heads = host.document()->heads();
  // No run is opened, as the recipe returns its reply before reaching an edit: the block above the
  // instruction is "Text", which leaves the bullet run empty.
  auto outcome = run_for(host, Recipe::kTable, "Claude: table");
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome->reply, "I looked for bullets above this line and found none.");
  EXPECT_EQ(host.document()->heads(), heads);
}

TEST(CaptionRecipe, CaptionsTheFirstImageOnly) {
  // Two images with text between them show both that the first is chosen and that the caption
  // lands directly below it, ahead of "Between".
  FakeHost host("![one](a.png)\n\nBetween\n\n![two](b.png)\n\nClaude: caption\n");
  open_run(host, "caption", "p", std::nullopt);
  ASSERT_TRUE(run_for(host, Recipe::kCaption, "Claude: caption").ok());
  std::vector<std::string> kinds;
  for (const fm::Block& b : host.blocks()) kinds.push_back(b.kind);
  EXPECT_EQ(kinds,
            (std::vector<std::string>{"image", "paragraph", "paragraph", "image", "paragraph"}));
  EXPECT_EQ(host.texts()[1], "Figure 1");
  // The new paragraph's text is marked as the agent's.
  crdt::Document& doc = *host.document();
  fm::Model model = *fm::open(doc);
  auto text = fm::block_obj(doc, model, host.blocks()[1].id);
  ASSERT_TRUE(text);
  // The mark covers 0 to 8, the eight characters of "Figure 1", so the whole caption carries the
  // author.
  EXPECT_EQ(doc.marks(*text),
            (std::vector<crdt::Mark>{{0, 8, "author", crdt::ScalarValue::str("Claude")}}));

  // Without an image the recipe answers before any edit, so this host needs no open run.
  FakeHost plain("Just words\n\nClaude: caption\n");
  auto outcome = run_for(plain, Recipe::kCaption, "Claude: caption");
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome->reply, "there is no image in this document to caption.");
}

TEST(HeadingRecipe, TitleAndSectionLabelsBecomeHeadings) {
  // Each section line meets a different rule: "Day one" has a longer text below it, "Day two" a
  // shorter one, "Packing list" is followed by another label once the cells are passed over, and
  // "End label" has only the instruction after it.
  FakeHost host(
      "My trip\n\nDay one\n\nWe walked a long way through the hills.\n\nDay two\n\nRain.\n\n"
      "Packing list\n\n| Backpack | Tent |\n|---|---|\n| x | y |\n\nEnd label\n\nClaude: "
      "structure\n");
  ASSERT_TRUE(run_for(host, Recipe::kHeading, "Claude: structure").ok());
  EXPECT_EQ(fm::open(*host.document())->listing_copies(fm::Region::kBody), 0u);
  // Keyed by text, which works because the lines looked up below are distinct. A block without a
  // level gets 0.
  std::map<std::string, std::pair<std::string, int64_t>> styled;
  for (const fm::Block& b : host.blocks()) {
    styled[b.text] = {b.kind, b.attrs.integer("level").value_or(0)};
  }
  EXPECT_EQ(styled["My trip"], std::make_pair(std::string("heading"), int64_t{1}));
  // 7 characters against 39, and the longer line ends in a full stop, so it is not a label itself.
  EXPECT_EQ(styled["Day one"], std::make_pair(std::string("heading"), int64_t{2}));
  // Followed by a shorter paragraph; by another label (cells do not count); the last block.
  EXPECT_EQ(styled["Day two"].first, "paragraph");
  // The table's cells are left out of the comparison, so the next block is "End label", a label
  // and also shorter (9 characters against 12).
  EXPECT_EQ(styled["Packing list"].first, "paragraph");
  EXPECT_EQ(styled["End label"].first, "paragraph");
  EXPECT_EQ(styled["Claude: structure"].first, "paragraph");
}

TEST(HeadingRecipe, AOneLineDraftGetsOnlyItsTitle) {
  FakeHost host("Only line\n\nClaude: structure\n");
  open_run(host, "structure", "p", std::nullopt);
  ASSERT_TRUE(run_for(host, Recipe::kHeading, "Claude: structure").ok());
  EXPECT_EQ(host.blocks()[0].kind, "heading");
  // One step: with a single content block the label loop never runs, and no second edit is sent
  // for an empty list of sections.
  EXPECT_EQ(host.run->steps.size(), 1u);

  // With only the instruction in the document there is no title to style, so the recipe succeeds
  // with no step and no update.
  FakeHost empty("Claude: structure\n");
  open_run(empty, "structure", "p", std::nullopt);
  ASSERT_TRUE(run_for(empty, Recipe::kHeading, "Claude: structure").ok());
  EXPECT_TRUE(empty.run->steps.empty());
  EXPECT_TRUE(empty.updates.empty());
}

}  // namespace
}  // namespace vorn_agent
