/*
 * Carries out a recipe as a series of edits to the document body. run_recipe hands the block
 * snapshot to a recipe function, which first takes the ids and texts it needs, then drops the
 * snapshot and sends its edits one by one through apply_edit under the instruction paragraph's id.
 * A failed edit ends the recipe with that error, and nothing here rolls back the edits before it.
 * Missing bullets or a missing image give a reply, not an error. Undo works from the host's
 * current run instead of the snapshot.
 */
#include "apps/agent/src/execute/recipes.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "apps/agent/src/execute/undo.h"
#include "apps/agent/src/plan/text_util.h"
#include "host/common/log.h"
#include "host/common/text.h"
#include "host/common/utf8.h"

namespace vorn_agent {
namespace {

namespace fm = folio::model;
namespace wp = word_processor;

constexpr std::string_view kSessionTarget = "vorn_agent::session";
constexpr size_t kMaxLabelChars = 60;
constexpr size_t kMaxLabelWords = 8;

bool is_blank_paragraph(const fm::Block& block) {
  return block.kind == fm::kParagraph && vorn::text::trim(block.text).empty();
}

// A missing attribute reads as 0, so a cell without "row" or "col" counts as row 0 or column 0.
int64_t int_attr(const fm::Block& block, std::string_view key) {
  return block.attrs.integer(key).value_or(0);
}

// Empty for a block that is not a cell, and for a cell that carries no "table" attribute.
std::optional<std::string_view> table_of(const fm::Block& block) {
  if (block.kind != fm::kCell) return std::nullopt;
  return block.attrs.text("table");
}

// The list items right above the instruction (blank paragraphs between them and
// the instruction skipped), in document order.
std::vector<const fm::Block*> bullet_run(const fm::BlockList& blocks, size_t instruction) {
  // Two upward scans leave the run in [top, bottom). With list items at 1 to 3, a blank at 4 and
  // the instruction at 5, the first scan stops at 4, which becomes bottom, and the second takes
  // top to 1. If no list item is there, top equals bottom and the run is empty.
  size_t top = instruction;
  while (top > 0 && is_blank_paragraph(blocks[top - 1])) --top;
  size_t bottom = top;
  while (top > 0 && blocks[top - 1].kind == fm::kListItem) --top;
  // The pointers lead into `blocks` and are good only as long as the caller keeps that list.
  std::vector<const fm::Block*> run;
  for (size_t i = top; i < bottom; ++i) run.push_back(&blocks[i]);
  return run;
}

// The cells of the first table not in `existing`, sorted by row, then column.
std::optional<std::vector<fm::Block>> new_table_cells(const fm::BlockList& blocks,
                                                      const std::set<std::string>& existing) {
  std::optional<std::string> table;
  for (const fm::Block& block : blocks) {
    auto id = table_of(block);
    if (id && !existing.count(std::string(*id))) {
      table = std::string(*id);
      break;
    }
  }
  if (!table) return std::nullopt;
  std::vector<fm::Block> cells;
  for (const fm::Block& block : blocks) {
    // An empty optional never equals a string, so blocks outside a table drop out here.
    if (table_of(block) == *table) cells.push_back(block);
  }
  std::stable_sort(cells.begin(), cells.end(), [](const fm::Block& a, const fm::Block& b) {
    return std::make_tuple(int_attr(a, "row"), int_attr(a, "col")) <
           std::make_tuple(int_attr(b, "row"), int_attr(b, "col"));
  });
  return cells;
}

// The table goes in first, anchored at the last bullet, and the bullets go last: the anchor has to
// exist for the insert, and a failure while the cells are filled leaves the bullets' text in the
// document.
vorn::Result<RecipeOutcome> table_recipe(EditHost& host, fm::BlockList blocks, size_t instruction) {
  const std::string paragraph = blocks[instruction].id;
  wp::RemoveBlocks remove;
  std::vector<std::vector<std::string>> rows;
  size_t cols = 1;
  for (const fm::Block* bullet : bullet_run(blocks, instruction)) {
    remove.blocks.push_back(bullet->id);
    rows.push_back(split_cells(bullet->text));
    cols = std::max(cols, rows.back().size());
  }
  if (rows.empty()) return RecipeOutcome{"I looked for bullets above this line and found none."};
  // Short rows are padded to the widest: next to "Name: Role", "solo" becomes {"solo", ""}, so
  // rows[row][col] exists for every col below cols.
  for (auto& row : rows) row.resize(cols);

  // The new table is recognised by elimination, so the ids present must be gathered before the
  // insert.
  std::set<std::string> existing;
  for (const fm::Block& block : blocks) {
    if (auto id = table_of(block)) existing.emplace(*id);
  }
  blocks = {};  // a snapshot held across the edits would have every read after them copy it
  VORN_TRY(apply_edit(host, paragraph, wp::InsertTable{remove.blocks.back(), rows.size(), cols}));

  VORN_ASSIGN_OR_RETURN(auto after, host.document_blocks());
  auto cells = new_table_cells(after, existing);
  after = {};
  if (!cells) return vorn::Error("the inserted table's cells were not found");
  for (const fm::Block& cell : *cells) {
    int64_t row = int_attr(cell, "row"), col = int_attr(cell, "col");
    // These indexes were read back from the document, so they are checked before they reach into
    // rows; a cell outside the grid is left as it is.
    if (row < 0 || col < 0 || static_cast<uint64_t>(row) >= rows.size() ||
        static_cast<uint64_t>(col) >= cols) {
      continue;
    }
    const std::string& text = rows[row][col];
    if (text.empty()) continue;
    VORN_TRY(apply_edit(host, paragraph, wp::SpliceText{wp::Region::kBody, cell.id, 0, 0, text}));
  }
  VORN_TRY(apply_edit(host, paragraph, remove));
  return RecipeOutcome{};
}

vorn::Result<RecipeOutcome> caption_recipe(EditHost& host, fm::BlockList blocks,
                                           size_t instruction) {
  auto image = std::find_if(blocks.begin(), blocks.end(),
                            [](const fm::Block& b) { return b.kind == fm::kImage; });
  if (image == blocks.end()) {
    return RecipeOutcome{"there is no image in this document to caption."};
  }
  const std::string paragraph = blocks[instruction].id;
  // Built before the list is cleared, because `image` points into it.
  wp::InsertParagraph caption{image->id, "Figure 1"};
  blocks = {};
  VORN_TRY(apply_edit(host, paragraph, caption));
  return RecipeOutcome{};
}

wp::SetParagraphStyle heading_style(std::vector<std::string> blocks, int64_t level) {
  return wp::SetParagraphStyle{wp::Region::kBody, std::move(blocks), fm::kHeading, level,
                               std::nullopt};
}

size_t trimmed_chars(const fm::Block& block) {
  return vorn::utf8::char_count(vorn::text::trim(block.text));
}

vorn::Result<RecipeOutcome> heading_recipe(EditHost& host, fm::BlockList blocks,
                                           size_t instruction) {
  const std::string paragraph = blocks[instruction].id;
  std::vector<const fm::Block*> content;
  for (size_t i = 0; i < blocks.size(); ++i) {
    const fm::Block& block = blocks[i];
    if (i == instruction || block.kind == fm::kCell) continue;
    if (!vorn::text::trim(block.text).empty()) content.push_back(&block);
  }
  // With nothing but the instruction, blank blocks or cells, the recipe finishes without an edit
  // or a reply.
  if (content.empty()) return RecipeOutcome{};

  const std::string title = content.front()->id;
  std::vector<std::string> labels;
  // Starts after the title and stops before the last block, which has no successor to compare
  // with. Writing i + 1 < size() avoids subtracting from an unsigned size.
  for (size_t i = 1; i + 1 < content.size(); ++i) {
    const fm::Block& block = *content[i];
    const fm::Block& next = *content[i + 1];
    // "Day one" (7 characters) before a 39-character sentence is a section label; before "Rain."
    // (5) it is not, as the next paragraph must be longer.
    if (block.kind == fm::kParagraph && looks_like_label(block.text) &&
        next.kind == fm::kParagraph && !looks_like_label(next.text) &&
        trimmed_chars(next) > trimmed_chars(block)) {
      labels.push_back(block.id);
    }
  }
  // Cleared along with the list its pointers lead into; only the copied ids are used from here on.
  content.clear();
  blocks = {};
  VORN_TRY(apply_edit(host, paragraph, heading_style({title}, 1)));
  // Counted now because the labels are moved into the edit below.
  const size_t sections = labels.size();
  if (!labels.empty()) VORN_TRY(apply_edit(host, paragraph, heading_style(std::move(labels), 2)));
  vorn::log::info(kSessionTarget, "made the draft a document",
                  {{"sections", std::to_string(sections)}});
  return RecipeOutcome{};
}

// Which run to take back is read from the instruction; one the model read as an undo
// in other words takes back the most recent.
vorn::Result<RecipeOutcome> undo_recipe(EditHost& host) {
  const std::optional<RunRecord>& run = host.current_run();
  std::optional<UndoRequest> request = run ? undo_request(run->instruction) : std::nullopt;
  VORN_ASSIGN_OR_RETURN(auto reply, undo_step(host, request.value_or(UndoRequest{})));
  return RecipeOutcome{std::move(reply)};
}

}  // namespace

vorn::Result<RecipeOutcome> run_recipe(EditHost& host, Recipe recipe, fm::BlockList blocks,
                                       size_t instruction) {
  switch (recipe) {
    case Recipe::kTable:
      return table_recipe(host, std::move(blocks), instruction);
    case Recipe::kCaption:
      return caption_recipe(host, std::move(blocks), instruction);
    case Recipe::kHeading:
      return heading_recipe(host, std::move(blocks), instruction);
    case Recipe::kUndo:
      return undo_recipe(host);
  }
  return RecipeOutcome{};
}

std::vector<std::string> split_cells(std::string_view text) {
  // Order is priority: "Owner: Engineer, London" splits at ": " and keeps its comma. The spaces
  // are part of each separator, so a dash inside a word does not split.
  static constexpr std::string_view kSeparators[] = {" \u2014 ", " \u2013 ", " - ", ": ", ", "};
  // Trimming first means a separator at the very end loses its space and is not found: "Owner: "
  // gives the single cell "Owner:".
  const std::string_view trimmed = vorn::text::trim(text);
  for (std::string_view separator : kSeparators) {
    if (trimmed.find(separator) == std::string_view::npos) continue;
    std::vector<std::string> cells;
    size_t start = 0;
    while (true) {
      // For "a, , b" the matches are at 1 and 3, giving "a", then an empty piece, then "b"; empty
      // pieces are kept so later cells stay in their columns.
      size_t at = trimmed.find(separator, start);
      std::string_view piece =
          trimmed.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
      cells.emplace_back(vorn::text::trim(piece));
      if (at == std::string_view::npos) break;
      start = at + separator.size();
    }
    return cells;
  }
  // Even empty text gives one cell, so a row is never without columns.
  return {std::string(trimmed)};
}

bool looks_like_label(std::string_view text) {
  const std::string_view trimmed = vorn::text::trim(text);
  if (trimmed.empty() || vorn::utf8::char_count(trimmed) > kMaxLabelChars) return false;
  if (text::split_whitespace(trimmed).size() > kMaxLabelWords) return false;
  // back() needs the non-empty check above. Comparing one byte is enough, since the last byte of a
  // multi-byte UTF-8 character is never ASCII.
  const char last = trimmed.back();
  return last != '.' && last != '?' && last != '!' && last != ',';
}

}  // namespace vorn_agent
