/*
 * Checks a decoded word processor action against a document and carries it out as a series of
 * small writes. The registry calls decode_appliable with a payload; the resulting object's apply
 * opens the document model, builds an index, runs the check, and only then visits the action with
 * an Applier. The Applier writes through DocMut but reads mostly from the index, which still shows
 * the document as it was before the first write. Code that needs text changed by its own earlier
 * writes must therefore read the document again, as the paste does. Declined writes are ignored,
 * so an action that passed the check reports success.
 */
#include "apps/word-processor/src/apply.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <tuple>

#include "apps/word-processor/src/check.h"
#include "apps/word-processor/src/codec.h"
#include "apps/word-processor/src/doc_index.h"
#include "host/actions/errors.h"
#include "host/common/text.h"
#include "host/common/utf8.h"
#include "host/folio/codecs/markdown.h"
#include "host/folio/doc_mut.h"
#include "host/folio/utf8.h"

namespace word_processor {
namespace {

namespace fm = folio::model;
using fm::DocMut;

// After the check, a write the model declines is skipped, not reported.
void done(const vorn::Status&) {}

// Takes a copy and orders it by bytes, so the writes come in the same order however the action
// lists its blocks. Duplicates are kept and are simply written again.
std::vector<std::string> sorted(std::vector<std::string> ids) {
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Each alternative of MarkValue also exists in AttrValue, so the value keeps its type: a Bool
// stays a Bool and does not become an Int.
AttrValue attr_of(const MarkValue& v) {
  return std::visit([](const auto& x) { return AttrValue(x); }, v);
}

// Shortest decimal that reads back to the same value, never with an exponent.
std::string decimal(double value) {
  // The longest fixed form of a finite double, for values near the smallest ones, stays under 350
  // characters, so the buffer is large enough. For example, 72.0 gives "72" and 1e-7 gives
  // "0.0000001".
  char buf[512];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

// A working copy of one table cell's place. EditTable keeps it in step with the attributes it
// writes, because the index does not follow them.
struct Cell {
  std::string id;
  int64_t row = 0;
  int64_t col = 0;
};

// Applies one checked action. `index` is the snapshot the check read.
class Applier {
 public:
  // Keeps references only, so both objects must outlive the visit. Every variant of
  // WordProcessorAction needs an overload below, or std::visit does not compile.
  Applier(DocMut& mut, DocIndex& index) : mut_(mut), index_(index) {}

  void operator()(const SpliceText& a) {
    done(mut_.splice_text_in(a.region, a.block, a.at, a.del, a.ins));
  }
  void operator()(const ReplaceSelection& a) {
    replace_range(a.region, a.start_block, a.start, a.end_block, a.end, a.ins);
  }
  void operator()(const SetMark& a) {
    for (const Span& s : a.spans) {
      if (s.start >= s.end) continue;
      // Clearing comes before staging, so the new value is the last write for this span. The other
      // way round, the removal of the same name would take the new mark away.
      for (const auto& name : a.also_clear) {
        done(mut_.remove_mark(s.block, s.start, s.end, name, a.region));
      }
      done(mut_.remove_mark(s.block, s.start, s.end, a.name, a.region));
      if (a.value) {
        done(mut_.stage_mark(s.block, s.start, s.end, a.name, attr_of(*a.value), a.region));
      }
    }
  }
  void operator()(const SetParagraphStyle& a) {
    for (const auto& block : sorted(a.blocks))
      set_kind(a.region, block, a.kind, a.level, a.ordered);
  }
  void operator()(const ApplyNamedStyle& a) {
    for (const auto& block : sorted(a.blocks)) {
      // level and ordered are reached only through set_kind, so without a kind they have no
      // effect.
      if (a.kind) set_kind(a.region, block, *a.kind, a.level, a.ordered);
      done(mut_.stage_attr(block, "style", a.style, a.region));
    }
  }
  void operator()(const SetBlockAttr& a) {
    for (const auto& block : sorted(a.blocks)) {
      done(mut_.stage_attr(block, a.key, a.value, a.region));
    }
  }
  void operator()(const SetPageMargins& a) {
    done(mut_.set_meta_str("page_margin_top", decimal(a.top)));
    done(mut_.set_meta_str("page_margin_right", decimal(a.right)));
    done(mut_.set_meta_str("page_margin_bottom", decimal(a.bottom)));
    done(mut_.set_meta_str("page_margin_left", decimal(a.left)));
  }
  void operator()(const SetStyleProperty& a) {
    fm::Attrs props;
    props.set(a.key, a.value);
    done(mut_.set_style(a.style, props));
  }
  void operator()(const DeleteStyle& a) {
    // The blocks are moved off the style first, and the style itself is removed last.
    for (const auto& block : sorted(a.fallback_blocks)) {
      done(mut_.stage_attr(block, "style", std::string()));
    }
    done(mut_.tombstone_style(a.style));
  }
  void operator()(const SetImageCrop& a) {
    attrs(a.block, {{"crop_left", a.left},
                    {"crop_top", a.top},
                    {"crop_right", a.right},
                    {"crop_bottom", a.bottom}});
  }
  void operator()(const SetImageSize& a) {
    attrs(a.block, {{"width", a.width}, {"height", a.height}});
  }
  void operator()(const SetImagePlacement& a) {
    attrs(a.block, {{"anchor", a.anchor},
                    {"wrap", a.wrap},
                    {"offset_x", a.x},
                    {"offset_y", a.y},
                    {"page", a.page}});
  }
  void operator()(const InsertTable& a) {
    const std::string table = mut_.ids().mint();
    // Each cell is inserted after the one before it, which gives row by row order: for 2 by 2 that
    // is (0,0), (0,1), (1,0), (1,1).
    std::string previous = a.after;
    for (uint64_t r = 0; r < a.rows; ++r) {
      for (uint64_t c = 0; c < a.cols; ++c) {
        auto cell = new_cell(previous, table, static_cast<int64_t>(r), static_cast<int64_t>(c));
        // If an insertion is declined, the anchor stays on the last cell that was created.
        if (cell) previous = *cell;
      }
    }
  }
  void operator()(const EditTable& a);
  void operator()(const InsertImage& a);
  void operator()(const InsertPageBreak& a) {
    // The break belongs to the new paragraph holding the tail, not to the block that was split.
    auto block = split(a.region, a.block, a.at, fm::kParagraph);
    if (block) done(mut_.stage_attr(*block, "page_break_before", true, a.region));
  }
  void operator()(const SplitBlock& a) {
    auto block = split(a.region, a.block, a.at, a.kind);
    if (block && a.ordered) done(mut_.stage_attr(*block, "ordered", *a.ordered, a.region));
  }
  void operator()(const InsertField& a) {
    done(mut_.insert_page_number_field(a.region, a.block, a.at));
  }
  void operator()(const GenerateToc& a);
  void operator()(const PasteFragment& a);
  void operator()(const InsertParagraph& a) {
    auto block = mut_.insert_block(a.after, fm::kParagraph);
    if (block && !a.text.empty()) done(mut_.splice_text(*block, 0, 0, a.text));
  }
  void operator()(const RemoveBlocks& a) {
    for (const auto& block : sorted(a.blocks))
      done(mut_.tombstone_block_in(fm::Region::kBody, block));
  }
  void operator()(const ReplaceBody& a) {
    // Walks the snapshot's block list, which the removals do not change. The import must come
    // afterwards, into a body already emptied of these blocks.
    for (const fm::Block& block : index_.blocks(Region::kBody)) {
      done(mut_.tombstone_block_in(fm::Region::kBody, block.id));
    }
    auto imported = folio::codecs::markdown::MarkdownCodec().import(mut_, a.markdown);
    (void)imported;  // the import's own outcome is not reported
  }
  void operator()(const AcceptChanges& a) { settle(a.id, true); }
  void operator()(const RejectChanges& a) { settle(a.id, false); }
  void operator()(const ResolveComment& a) {
    // The range is looked up while the comment still exists, since the next write removes it.
    auto range = fm::comment_range(mut_.doc(), mut_.model(), a.id);
    done(mut_.tombstone_comment(a.id));
    if (range && range->start < range->end) {
      done(mut_.remove_mark(range->block, range->start, range->end, "comment"));
    }
    // Without a reply store there are no replies to delete, and the ids below are not asked for.
    if (!fm::has_reply_store(mut_.model())) return;
    for (const auto& reply : sorted(fm::comment_reply_ids(mut_.doc(), mut_.model(), a.id))) {
      done(mut_.delete_comment_reply(a.id, reply));
    }
  }
  void operator()(const AddComment& a) {
    auto comment = mut_.insert_comment(a.author, a.date);
    if (!comment) return;
    // The comment's text lives in a block of its own, so the comment, that block and the text are
    // created before the mark. If either insertion fails, the commented text stays unmarked.
    auto block = mut_.insert_comment_block(*comment, "", fm::kParagraph);
    if (!block) return;
    done(mut_.splice_comment_text(*comment, *block, 0, 0, a.text));
    done(mut_.add_comment_mark(a.block, a.start, a.end, *comment));
  }
  void operator()(const ReplyToComment& a) {
    auto reply = mut_.add_comment_reply(a.comment, a.author, a.date, a.text);
    (void)reply;
  }

 private:
  void set_kind(Region region, const std::string& block, const std::string& kind,
                const std::optional<int64_t>& level, const std::optional<bool>& ordered) {
    done(mut_.set_kind(block, kind, region));
    if (level) done(mut_.stage_attr(block, "level", *level, region));
    if (ordered) done(mut_.stage_attr(block, "ordered", *ordered, region));
  }

  void attrs(const std::string& block,
             std::initializer_list<std::pair<std::string_view, AttrValue>> values) {
    for (const auto& [key, value] : values) done(mut_.stage_attr(block, key, value));
  }

  // The block's text from character `at` to its end.
  std::string tail(Region region, const std::string& block, uint64_t at) {
    // Reads the snapshot, so `at` must be a position from before this action's own writes. An
    // unknown block gives an empty tail.
    auto text = index_.text(region, block);
    if (!text) return {};
    return std::string(folio::utf8::substr(*text, at));
  }

  // Worked example: with "abcd", a middle block and "wxyz", start 2, end 1 and ins "X", the tail
  // is "xyz". The first block loses its last two characters and becomes "abX", the tail goes in at
  // 2 + 1 = 3 to give "abXxyz", and the other two blocks are removed.
  void replace_range(Region region, const std::string& start_block, uint64_t start,
                     const std::string& end_block, uint64_t end, const std::string& ins) {
    const auto r = region;
    if (start_block == end_block) {
      done(mut_.splice_text_in(r, start_block, start, end - start, ins));
      return;
    }
    const std::string rest = tail(region, end_block, end);
    // The length before the edit; subtracting start gives the number of characters to remove up to
    // the block's end.
    const size_t start_chars = index_.chars(region, start_block).value_or(start);
    done(mut_.splice_text_in(r, start_block, start, start_chars - start, ins));
    if (!rest.empty()) {
      // The offset counts characters, not bytes: an inserted "é" moves the tail by one although it
      // takes two bytes.
      done(mut_.splice_text_in(r, start_block, start + vorn::utf8::char_count(ins), 0, rest));
    }
    auto first = index_.position(region, start_block);
    auto last = index_.position(region, end_block);
    if (!first || !last) return;
    const auto& blocks = index_.blocks(region);
    // Starts after the first block, which now holds the joined text, and includes the end block,
    // whose tail has already been copied.
    for (size_t i = *first + 1; i <= *last; ++i) done(mut_.tombstone_block_in(r, blocks[i].id));
  }

  // Moves the tail at `at` into a new block of `kind` after `block`.
  std::optional<std::string> split(Region region, const std::string& block, uint64_t at,
                                   const std::string& kind) {
    const auto r = region;
    const std::string rest = tail(region, block, at);
    // The tail runs to the end of the block, so its character count is exactly what has to be
    // removed. At the block's end the tail is empty and the new block starts without text.
    if (!rest.empty()) done(mut_.splice_text_in(r, block, at, vorn::utf8::char_count(rest), ""));
    auto created = mut_.insert_block_in(r, block, kind);
    if (!created) return std::nullopt;
    if (!rest.empty()) done(mut_.splice_text_in(r, *created, 0, 0, rest));
    return *created;
  }

  std::optional<std::string> new_cell(const std::string& after, const std::string& table,
                                      int64_t row, int64_t col) {
    auto cell = mut_.insert_block(after, fm::kCell);
    if (!cell) return std::nullopt;
    // These three attributes are all that makes a cell part of a table; EditTable finds it again
    // through them.
    attrs(*cell, {{"table", table}, {"row", row}, {"col", col}});
    return *cell;
  }

  void settle(const std::optional<std::string>& id, bool accept);

  DocMut& mut_;
  DocIndex& index_;
};

void Applier::operator()(const InsertImage& a) {
  const std::string rest = tail(Region::kBody, a.block, a.at);
  // The image data is stored before the text is cut, so if that fails the block is left unchanged.
  auto hash = mut_.put_blob(a.bytes);
  if (!hash) return;
  if (!rest.empty()) done(mut_.splice_text(a.block, a.at, vorn::utf8::char_count(rest), ""));
  auto image = mut_.insert_block(a.block, fm::kImage);
  if (!image) return;
  done(mut_.stage_attr(*image, "blob", *hash));
  if (a.width) done(mut_.stage_attr(*image, "width", *a.width));
  if (a.height) done(mut_.stage_attr(*image, "height", *a.height));
  // Created even when there is no tail, so a paragraph follows the image in either case.
  auto paragraph = mut_.insert_block(*image, fm::kParagraph);
  if (paragraph && !rest.empty()) done(mut_.splice_text(*paragraph, 0, 0, rest));
}

void Applier::operator()(const EditTable& a) {
  std::vector<Cell> cells;
  std::string before_table;  // the block before the first cell; empty: start of the body
  const auto& blocks = index_.blocks(Region::kBody);
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (blocks[i].attrs.empty()) continue;
    auto table = blocks[i].attrs.text("table");
    if (!table || *table != a.table) continue;
    // Set once, at the table's first cell. If that cell opens the body there is no earlier block,
    // and the anchor stays empty.
    if (cells.empty() && i > 0) before_table = blocks[i - 1].id;
    cells.push_back({blocks[i].id, blocks[i].attrs.integer("row").value_or(0),
                     blocks[i].attrs.integer("col").value_or(0)});
  }
  int64_t rows = 0, cols = 0;
  // Sizes come from the highest index plus one, not from counting cells: with rows 0 and 2
  // present, rows is 3.
  for (const Cell& c : cells) rows = std::max(rows, c.row + 1), cols = std::max(cols, c.col + 1);
  // The cell of `row` with the largest column, if any.
  auto last_of_row = [&](int64_t row) -> std::optional<std::string> {
    const Cell* best = nullptr;
    for (const Cell& c : cells) {
      if (c.row == row && (!best || c.col > best->col)) best = &c;
    }
    return best ? std::optional(best->id) : std::nullopt;
  };
  // Shifts every cell whose index is at least `from`, in the local list and in the document, so
  // later lookups in cells see the new numbers. Inserting a row at 1 turns rows 1 and 2 into 2 and
  // 3.
  auto bump = [&](int64_t Cell::*field, int64_t from, int64_t by, const char* key) {
    for (Cell& c : cells) {
      if (c.*field < from) continue;
      c.*field += by;
      done(mut_.stage_attr(c.id, key, c.*field));
    }
  };
  auto remove_line = [&](int64_t Cell::*field, int64_t k, const char* key) {
    // True when all cells share one index, so removing that line means removing the whole table.
    // For an empty list all_of returns true without reading cells[0].
    bool single = std::all_of(cells.begin(), cells.end(),
                              [&](const Cell& c) { return c.*field == cells[0].*field; });
    for (const Cell& c : cells) {
      if (single || c.*field == k) done(mut_.tombstone_block_in(fm::Region::kBody, c.id));
    }
    // Only the lines after k move down by one: deleting row 1 of three turns row 2 into row 1. The
    // removed cells still have index k and are not touched.
    if (!single) bump(field, k + 1, -1, key);
  };
  std::visit(
      [&](const auto& edit) {
        using E = std::decay_t<decltype(edit)>;
        if constexpr (std::is_same_v<E, InsertRow>) {
          const auto at = static_cast<int64_t>(edit.at);
          // The new row follows the last cell of the row above it, or the block before the table
          // when it becomes the first row.
          std::string anchor = at == 0 ? before_table : last_of_row(at - 1).value_or(before_table);
          bump(&Cell::row, at, 1, "row");
          for (int64_t c = 0; c < cols; ++c) {
            // Moving the anchor along places the new cells from left to right.
            if (auto cell = new_cell(anchor, a.table, at, c)) anchor = *cell;
          }
        } else if constexpr (std::is_same_v<E, InsertColumn>) {
          const auto at = static_cast<int64_t>(edit.at);
          bump(&Cell::col, at, 1, "col");
          for (int64_t r = 0; r < rows; ++r) {
            std::optional<std::string> anchor;
            if (at > 0) {
              // The cell to the left has a column below at, so the shift above did not renumber it
              // and it is still found under at - 1.
              for (const Cell& c : cells) {
                if (c.row == r && c.col == at - 1) anchor = c.id;
              }
            } else {
              // A new first column has no left neighbour, so its cell goes after the last cell of
              // the previous row. The list holds no newly created cells, so in a 2 by 2 table the
              // new cell of row 1 follows the old (0,1), now numbered (0,2).
              anchor = r == 0 ? before_table : last_of_row(r - 1).value_or(before_table);
            }
            new_cell(anchor.value_or(before_table), a.table, r, at);
          }
        } else if constexpr (std::is_same_v<E, DeleteRow>) {
          remove_line(&Cell::row, static_cast<int64_t>(edit.row), "row");
        } else if constexpr (std::is_same_v<E, DeleteColumn>) {
          remove_line(&Cell::col, static_cast<int64_t>(edit.column), "col");
        } else {
          for (const Cell& c : cells) done(mut_.tombstone_block_in(fm::Region::kBody, c.id));
        }
      },
      a.edit);
}

void Applier::operator()(const GenerateToc& a) {
  // Old lines are recognised by their toc flag and removed first. The snapshot does not contain
  // the lines inserted below, so those cannot be caught by this loop.
  for (const fm::Block& block : index_.blocks(Region::kBody)) {
    if (block.attrs.flag("toc").value_or(false)) {
      done(mut_.tombstone_block_in(fm::Region::kBody, block.id));
    }
  }
  std::string previous;
  for (const TocTarget& entry : a.entries) {
    auto line = mut_.insert_block(previous, fm::kParagraph);
    // A line that could not be inserted is left out, and the next one follows the last that was.
    if (!line) continue;
    previous = *line;
    done(mut_.stage_attr(*line, "toc", true));
    done(mut_.stage_attr(*line, "toc_level", entry.level));
    done(mut_.stage_attr(*line, "toc_heading", entry.heading));
    std::string text;
    // For level 3, text " Intro " and page 7, the line is four spaces, then "Intro .......... 7".
    for (int64_t i = 1; i < entry.level; ++i) text += "  ";
    text += vorn::text::trim(entry.text);
    if (entry.page) text += " .......... " + std::to_string(*entry.page);
    if (!text.empty()) done(mut_.splice_text(*line, 0, 0, text));
  }
}

void Applier::operator()(const PasteFragment& a) {
  const auto r = a.region;
  // Clears the selection first, which also joins its blocks, so what remains is an insertion into
  // start_block at start.
  replace_range(a.region, a.start_block, a.start, a.end_block, a.end, "");
  std::string current = a.start_block;
  uint64_t position = a.start;
  for (size_t i = 0; i < a.blocks.size(); ++i) {
    const ClipBlock& clip = a.blocks[i];
    if (i > 0) {
      // The document changed since the snapshot: read the current text.
      auto text = fm::block_text(mut_.doc(), mut_.model(), current, r).value_or("");
      // Everything after the text pasted so far moves on to the next block. Pasting "X" and "Y" at
      // 2 in "abcd" first gives "abXcd" with position 3; then "cd" moves on, leaving "abX" and
      // finally "Ycd".
      std::string rest(folio::utf8::substr(text, position));
      if (!rest.empty()) {
        done(mut_.splice_text_in(r, current, position, vorn::utf8::char_count(rest), ""));
      }
      auto next = mut_.insert_block_in(r, current, fm::kParagraph);
      if (!next) return;
      if (!rest.empty()) done(mut_.splice_text_in(r, *next, 0, 0, rest));
      current = *next;
      position = 0;
    }
    if (!clip.text.empty()) done(mut_.splice_text_in(r, current, position, 0, clip.text));
    for (const MarkSpan& m : clip.marks) {
      // Marks are staged after their text is in place, shifted from the clip's own positions to
      // those of the block.
      done(mut_.stage_mark(current, m.start + position, m.end + position, m.name, attr_of(m.value),
                           r));
    }
    // Blocks created here take their clip's formatting; the first one existed before and keeps its
    // own unless the action asks otherwise.
    if (i > 0 || a.adopt_first_style) {
      done(mut_.set_kind(current, clip.kind, r));
      if (clip.level) done(mut_.stage_attr(current, "level", *clip.level, r));
      if (clip.ordered) done(mut_.stage_attr(current, "ordered", *clip.ordered, r));
      if (clip.align) done(mut_.stage_attr(current, "align", *clip.align, r));
    }
    // Moves past the pasted text, so the next round cuts there and not before it.
    position += vorn::utf8::char_count(clip.text);
  }
}

// With an id, settles that one change and collects nothing. Without one, settles every tracked
// change, ordered by the place of its range.
void Applier::settle(const std::optional<std::string>& id, bool accept) {
  auto one = [&](const std::string& change) {
    done(accept ? mut_.accept_change(change) : mut_.reject_change(change));
  };
  if (id) return one(*id);
  // Document order of the ranges; a change without a findable range sorts last.
  using Key = std::tuple<bool, size_t, size_t, std::string>;
  std::vector<Key> keys;
  for (const fm::TrackedChange& change : fm::tracked_changes(mut_.doc(), mut_.model())) {
    // The region is carried over by its number, so both sides must number the regions alike.
    const Region region = static_cast<Region>(static_cast<int>(change.region));
    std::optional<size_t> pos;
    if (change.range) pos = index_.position(region, change.range->block);
    if (pos) {
      keys.emplace_back(false, *pos, change.range->start, change.id);
    } else {
      // The leading true sorts after every located change, and the id alone then decides the order
      // among these.
      keys.emplace_back(true, 0, 0, change.id);
    }
  }
  std::sort(keys.begin(), keys.end());
  // Walks backwards: changes without a position come first, then the located ones from the highest
  // block position and start down to the lowest.
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) one(std::get<3>(*it));
}

}  // namespace

// The order matters: the model must open before the index can be built, and the check must pass
// before anything is written, so a refused action leaves the document as it was.
vorn::Status apply_word_processor_action(const WordProcessorAction& action, crdt::Document& doc) {
  auto model = fm::open(doc);
  if (!model) return vorn_actions::ActionError::text(std::string(kUnavailableMessage));
  DocIndex index(doc, *model);
  VORN_TRY(validate_word_processor_action(action, index));
  // Declared before mut and so destroyed after it, since mut is built on it.
  fm::IdGen ids = fm::seeded_id_gen(doc, *model);
  DocMut mut(doc, *model, ids);
  std::visit(Applier(mut, index), action);
  return {};
}

std::string WordProcessorAppliable::debug() const {
  auto json = to_json(action_);
  std::string name(variant_name(action_));
  // When the JSON form is an object, it is keyed by the variant's name, and the text is that name
  // followed by the fields. In any other form the name is all there is.
  return json.is_object() ? name + " " + json[name].dump() : name;
}

vorn::Status WordProcessorAppliable::apply(crdt::Document& doc) const {
  return apply_word_processor_action(action_, doc);
}

vorn::Result<std::unique_ptr<vorn_actions::AppliableAction>> decode_appliable(
    std::string_view payload) {
  auto action = decode_action(payload);
  // The codec's message is kept but wrapped in a decode error that names the action type. Only the
  // payload is judged here; the check against a document waits until apply.
  if (!action) return vorn_actions::ActionError::decode(kActionType, action.error().message());
  return std::unique_ptr<vorn_actions::AppliableAction>(
      std::make_unique<WordProcessorAppliable>(std::move(action).value()));
}

// Passes on the registry's own status, so the caller learns whether the type was added.
vorn::Status register_word_processor(vorn_actions::registry::ActionRegistry& registry) {
  return registry.add(std::string(kActionType), decode_appliable);
}

}  // namespace word_processor
