// The word processor's two payload families: WordProcessorAction (document edits,
// operation type "word-processor.action") and WordProcessorOperation (requests to the
// word processor's own user interface, "word-processor.operation").
//
// These are plain values; the JSON form is codec.h's. Every variant is a struct named
// after the variant, holding its fields in their JSON order. Block, style, comment and
// change ids are the document model's id texts; character positions count Unicode
// scalar values of a block's text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "host/folio/model.h"

namespace word_processor {

// The registry key under which register_word_processor adds the action decoder, and the type named
// in its decode errors.
inline constexpr std::string_view kActionType = "word-processor.action";
// register_word_processor adds no decoder for this type, and apply_word_processor_action accepts
// only a WordProcessorAction, so these requests do not edit a document by that path.
inline constexpr std::string_view kOperationType = "word-processor.operation";

// Which flow of the document an edit addresses: the document model's regions.
using Region = folio::model::Region;

// Inline mark values: Bool, Int, Str (in this index order).
using MarkValue = std::variant<bool, int64_t, std::string>;
// Block attribute and style property values: Bool, Int, Float, Str. The same type as
// the document model's attribute value, so it passes through unchanged.
using AttrValue = std::variant<bool, int64_t, double, std::string>;

// A character range inside one block.
struct Span {
  // The end is exclusive: start 2 and end 5 cover three characters. SetMark skips a span whose
  // start is not below its end.
  std::string block;
  uint64_t start = 0;
  uint64_t end = 0;
  friend bool operator==(const Span&, const Span&) = default;
};

// An inline mark inside a pasted block.
struct MarkSpan {
  // Positions count from the start of the pasted block's own text, not of the block it lands in.
  // The applier adds the insertion position, so a mark on 0 to 4 pasted at character 10 is staged
  // on 10 to 14.
  uint64_t start = 0;
  uint64_t end = 0;
  std::string name;
  MarkValue value;
  friend bool operator==(const MarkSpan&, const MarkSpan&) = default;
};

// One pasted block.
struct ClipBlock {
  // For the first pasted block, kind, level, ordered and align take effect only when
  // PasteFragment::adopt_first_style is set; later blocks get them regardless. An absent optional
  // writes no attribute.
  std::string kind;
  std::string text;
  std::vector<MarkSpan> marks;
  std::optional<int64_t> level;
  std::optional<bool> ordered;
  std::optional<std::string> align;
  friend bool operator==(const ClipBlock&, const ClipBlock&) = default;
};

// One line of a generated table of contents.
struct TocTarget {
  std::string heading;  // the heading's block id
  // Level 1 is not indented and each further level adds two spaces, so level 3 starts with four.
  // Zero or a negative level also gives no indent.
  int64_t level = 0;
  std::string text;
  // When absent, the line ends after the heading text, without the dots and the number.
  std::optional<uint64_t> page;
  friend bool operator==(const TocTarget&, const TocTarget&) = default;
};

// ---- TableEdit
struct InsertRow {
  // The index the new row will have. Rows at this index or above move up by one, so 0 makes it the
  // first row.
  uint64_t at = 0;
  friend bool operator==(const InsertRow&, const InsertRow&) = default;
};
struct InsertColumn {
  // The index the new column will have, with the same shifting as for rows.
  uint64_t at = 0;
  friend bool operator==(const InsertColumn&, const InsertColumn&) = default;
};
// Later rows close the gap. If all the table's cells lie in one row, the whole table goes.
struct DeleteRow {
  uint64_t row = 0;
  friend bool operator==(const DeleteRow&, const DeleteRow&) = default;
};
// Follows the same rule as DeleteRow, applied to columns.
struct DeleteColumn {
  uint64_t column = 0;
  friend bool operator==(const DeleteColumn&, const DeleteColumn&) = default;
};
// Removes every cell. A table has no block of its own, so nothing else is left to delete.
struct Delete {
  friend bool operator==(const Delete&, const Delete&) = default;
};
using TableEdit = std::variant<InsertRow, InsertColumn, DeleteRow, DeleteColumn, Delete>;

// ---- WordProcessorAction variants, in variant-index order.
struct SpliceText {
  Region region = Region::kBody;
  std::string block;
  // Counts characters, not bytes, as does del: the applier removes del characters here and puts
  // ins in their place.
  uint64_t at = 0;
  uint64_t del = 0;
  std::string ins;
  friend bool operator==(const SpliceText&, const SpliceText&) = default;
};
// Across blocks, the start block keeps its text before start, then receives ins and the end
// block's text from end on; the blocks after it, up to and including the end block, are removed.
// Within one block, end must not be below start, because the applier subtracts them as unsigned
// numbers.
struct ReplaceSelection {
  Region region = Region::kBody;
  std::string start_block;
  uint64_t start = 0;
  std::string end_block;
  uint64_t end = 0;
  std::string ins;
  friend bool operator==(const ReplaceSelection&, const ReplaceSelection&) = default;
};
struct SetMark {
  Region region = Region::kBody;
  std::vector<Span> spans;
  std::string name;
  std::optional<MarkValue> value;  // absent: the mark is only removed
  // Marks removed from each span before name is handled, even when value is absent.
  std::vector<std::string> also_clear;
  friend bool operator==(const SetMark&, const SetMark&) = default;
};
struct SetParagraphStyle {
  Region region = Region::kBody;
  std::vector<std::string> blocks;
  std::string kind;
  // Absent level or ordered leaves that attribute of the block as it is; it does not clear it.
  std::optional<int64_t> level;
  std::optional<bool> ordered;
  friend bool operator==(const SetParagraphStyle&, const SetParagraphStyle&) = default;
};
struct ApplyNamedStyle {
  Region region = Region::kBody;
  std::vector<std::string> blocks;
  std::string style;
  // When absent, the applier writes only the style attribute and ignores level and ordered.
  std::optional<std::string> kind;
  std::optional<int64_t> level;
  std::optional<bool> ordered;
  friend bool operator==(const ApplyNamedStyle&, const ApplyNamedStyle&) = default;
};
struct SetBlockAttr {
  Region region = Region::kBody;
  std::vector<std::string> blocks;
  std::string key;
  AttrValue value;
  friend bool operator==(const SetBlockAttr&, const SetBlockAttr&) = default;
};
struct SetPageMargins {
  // Stored in the document's metadata as decimal text, one entry per side; all four are written
  // each time.
  double top = 0, right = 0, bottom = 0, left = 0;
  friend bool operator==(const SetPageMargins&, const SetPageMargins&) = default;
};
struct SetStyleProperty {
  std::string style;
  std::string key;
  AttrValue value;
  friend bool operator==(const SetStyleProperty&, const SetStyleProperty&) = default;
};
struct DeleteStyle {
  std::string style;
  // Blocks whose style attribute is rewritten before the style is removed. The applier uses this
  // list as given and does not search for other blocks that name the style.
  std::vector<std::string> fallback_blocks;
  friend bool operator==(const DeleteStyle&, const DeleteStyle&) = default;
};
struct SetImageCrop {
  std::string block;
  // All four edges are written together, so a caller changing one must pass the current values of
  // the others.
  int64_t left = 0, top = 0, right = 0, bottom = 0;
  friend bool operator==(const SetImageCrop&, const SetImageCrop&) = default;
};
struct SetImageSize {
  std::string block;
  int64_t width = 0, height = 0;
  friend bool operator==(const SetImageSize&, const SetImageSize&) = default;
};
struct SetImagePlacement {
  std::string block;
  std::string anchor;
  std::string wrap;
  // Stored as the attributes offset_x, offset_y and page. As with the crop, every field is written
  // each time.
  int64_t x = 0, y = 0, page = 0;
  friend bool operator==(const SetImagePlacement&, const SetImagePlacement&) = default;
};
// Creates rows times cols cells, row by row, following the block named by after. If either count
// is 0, no cell is written.
struct InsertTable {
  std::string after;
  uint64_t rows = 0, cols = 0;
  friend bool operator==(const InsertTable&, const InsertTable&) = default;
};
struct EditTable {
  // The id that the table's cells share in their "table" attribute. It is minted by InsertTable
  // and is not the id of a block.
  std::string table;
  TableEdit edit;
  friend bool operator==(const EditTable&, const EditTable&) = default;
};
// Splits the body block at the given character: the image goes after it, followed by a new
// paragraph holding the rest of the text. Absent width or height leaves that attribute unset.
struct InsertImage {
  std::string block;
  uint64_t at = 0;
  std::vector<uint8_t> bytes;
  std::optional<int64_t> width;
  std::optional<int64_t> height;
  friend bool operator==(const InsertImage&, const InsertImage&) = default;
};
struct InsertPageBreak {
  Region region = Region::kBody;
  std::string block;
  uint64_t at = 0;
  friend bool operator==(const InsertPageBreak&, const InsertPageBreak&) = default;
};
struct SplitBlock {
  Region region = Region::kBody;
  std::string block;
  uint64_t at = 0;
  // The kind of the new block; the block being split keeps its own.
  std::string kind;
  std::optional<bool> ordered;
  friend bool operator==(const SplitBlock&, const SplitBlock&) = default;
};
struct InsertField {
  Region region = Region::kBody;
  std::string block;
  uint64_t at = 0;
  std::string field;
  friend bool operator==(const InsertField&, const InsertField&) = default;
};
struct GenerateToc {
  // Replaces the earlier table of contents lines in the body, so an empty list just removes them.
  std::vector<TocTarget> entries;
  friend bool operator==(const GenerateToc&, const GenerateToc&) = default;
};
struct PasteFragment {
  Region region = Region::kBody;
  std::string start_block;
  uint64_t start = 0;
  std::string end_block;
  uint64_t end = 0;
  std::vector<ClipBlock> blocks;
  // Whether the block receiving the first pasted block takes over its kind and attributes. When
  // false, it gets only the text and marks.
  bool adopt_first_style = false;
  friend bool operator==(const PasteFragment&, const PasteFragment&) = default;
};
struct InsertParagraph {
  std::string after;
  std::string text;
  friend bool operator==(const InsertParagraph&, const InsertParagraph&) = default;
};
struct RemoveBlocks {
  std::vector<std::string> blocks;
  friend bool operator==(const RemoveBlocks&, const RemoveBlocks&) = default;
};
struct ReplaceBody {
  std::string markdown;
  friend bool operator==(const ReplaceBody&, const ReplaceBody&) = default;
};
struct AcceptChanges {
  std::optional<std::string> id;  // absent: every tracked change
  friend bool operator==(const AcceptChanges&, const AcceptChanges&) = default;
};
struct RejectChanges {
  std::optional<std::string> id;  // absent: every tracked change
  friend bool operator==(const RejectChanges&, const RejectChanges&) = default;
};
// Deletes the comment, its mark and its replies; no resolved state is kept.
struct ResolveComment {
  std::string id;
  friend bool operator==(const ResolveComment&, const ResolveComment&) = default;
};
struct AddComment {
  std::string block;
  uint64_t start = 0, end = 0;
  // The date is written as the action gives it; the applier reads no clock.
  std::string author, date, text;
  friend bool operator==(const AddComment&, const AddComment&) = default;
};
struct ReplyToComment {
  std::string comment;
  std::string author, date, text;
  friend bool operator==(const ReplyToComment&, const ReplyToComment&) = default;
};

using WordProcessorAction =
    std::variant<SpliceText, ReplaceSelection, SetMark, SetParagraphStyle, ApplyNamedStyle,
                 SetBlockAttr, SetPageMargins, SetStyleProperty, DeleteStyle, SetImageCrop,
                 SetImageSize, SetImagePlacement, InsertTable, EditTable, InsertImage,
                 InsertPageBreak, SplitBlock, InsertField, GenerateToc, PasteFragment,
                 InsertParagraph, RemoveBlocks, ReplaceBody, AcceptChanges, RejectChanges,
                 ResolveComment, AddComment, ReplyToComment>;

// ---- WordProcessorOperation variants, in variant-index order.
struct Open {
  std::optional<std::string> path;
  friend bool operator==(const Open&, const Open&) = default;
};
struct Save {
  std::optional<std::string> path;
  friend bool operator==(const Save&, const Save&) = default;
};
struct SaveAs {
  std::optional<std::string> path;
  friend bool operator==(const SaveAs&, const SaveAs&) = default;
};
// Defines a variant without fields. Two values of one such type always compare equal, so the
// variant's index carries the whole meaning. The closing semicolon comes from the place of use.
#define VORN_WP_UNIT(Name)                                      \
  struct Name {                                                 \
    friend bool operator==(const Name&, const Name&) = default; \
  }
VORN_WP_UNIT(Find);
VORN_WP_UNIT(ZoomIn);
VORN_WP_UNIT(ZoomOut);
VORN_WP_UNIT(ZoomReset);
VORN_WP_UNIT(ToggleSpellcheck);
VORN_WP_UNIT(ToggleMarkup);
VORN_WP_UNIT(ToggleStyles);
VORN_WP_UNIT(ToggleRuler);
VORN_WP_UNIT(ToggleOutline);
VORN_WP_UNIT(ToggleHistory);
#undef VORN_WP_UNIT
struct NavigateTo {
  std::string block;
  uint64_t start = 0, end = 0;
  friend bool operator==(const NavigateTo&, const NavigateTo&) = default;
};
struct ShowRevision {
  uint64_t index = 0;
  friend bool operator==(const ShowRevision&, const ShowRevision&) = default;
};

using WordProcessorOperation =
    std::variant<Open, Save, SaveAs, Find, ZoomIn, ZoomOut, ZoomReset, ToggleSpellcheck,
                 ToggleMarkup, ToggleStyles, ToggleRuler, ToggleOutline, ToggleHistory, NavigateTo,
                 ShowRevision>;

// "Body", "Header", "Footer".
std::string_view region_name(Region region);

// The variant's name ("SpliceText", "Find").
std::string_view variant_name(const WordProcessorAction& action);
std::string_view variant_name(const WordProcessorOperation& operation);

}  // namespace word_processor
