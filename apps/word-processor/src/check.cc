/*
 * Decides whether a typed action may be applied to the document as it stands now. The validate
 * functions run a Checker through std::visit, which picks the overload for the action; each
 * overload answers with a plain bool, and any false becomes the same stale-message error. The
 * overloads look up blocks, lengths, styles, comments and changes through one shared DocIndex, and
 * leave the rules for text, names, authors and dates to helpers declared elsewhere. Attribute
 * values go through two key tables, one for blocks and one for styles, that refuse unknown keys.
 */
#include "apps/word-processor/src/check.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

#include "apps/word-processor/src/limits.h"
#include "host/actions/errors.h"
#include "host/common/text.h"
#include "host/common/utf8.h"
#include "host/folio/blobstore.h"

namespace word_processor {
namespace {

namespace fm = folio::model;

// A list longer than its cap refuses the whole action; nothing is truncated.
constexpr size_t kMaxSpans = 10'000;
constexpr size_t kMaxTocEntries = 10'000;
constexpr size_t kMaxPastedBlocks = 10'000;
constexpr int64_t kMaxTableSize = 100;
// Bounds each side of a crop and also the sum of two opposite sides.
constexpr int64_t kMaxCrop = 9500;

// Both ends are included. All three arguments must deduce the same type, which is why calls that
// mix integer types name T explicitly.
template <typename T>
bool between(T value, T low, T high) {
  return value >= low && value <= high;
}

bool one_of(std::string_view value, std::initializer_list<std::string_view> choices) {
  return std::find(choices.begin(), choices.end(), value) != choices.end();
}

// These accessors never convert: a value of another type gives null or false. An indent stored as
// the integer 5 is therefore refused, while 5.0 passes.
const std::string* str(const AttrValue& v) { return std::get_if<std::string>(&v); }
bool is_bool(const AttrValue& v) { return std::holds_alternative<bool>(v); }
const double* real(const AttrValue& v) { return std::get_if<double>(&v); }
const int64_t* integer(const AttrValue& v) { return std::get_if<int64_t>(&v); }

// NaN and the infinities are refused along with values of another type.
bool real_between(const AttrValue& v, double low, double high) {
  const double* x = real(v);
  return x && std::isfinite(*x) && between(*x, low, high);
}

bool is_align(const AttrValue& v) {
  return str(v) && one_of(*str(v), {"left", "center", "right", "justify"});
}

// Checks one action against the document; true when it may be applied.
class Checker {
 public:
  // Keeps a reference, so the index must outlive the checker.
  explicit Checker(DocIndex& index) : index_(index) {}

  bool operator()(const SpliceText& a) {
    auto count = index_.chars(a.region, a.block);
    // The test on at comes first so that the subtraction cannot go below zero. With 5 characters
    // and at 3, del may be at most 2; at 5 only del 0 fits, which is an insertion at the end.
    return count && a.at <= *count && a.del <= *count - a.at && is_long_text(a.ins);
  }
  bool operator()(const ReplaceSelection& a) {
    return range_ok(a.region, a.start_block, a.start, a.end_block, a.end) && is_long_text(a.ins);
  }
  bool operator()(const SetMark& a) {
    if (!is_name(a.name) || !std::all_of(a.also_clear.begin(), a.also_clear.end(), is_name)) {
      return false;
    }
    if (a.spans.empty() || a.spans.size() > kMaxSpans) return false;
    for (const Span& span : a.spans) {
      auto count = index_.chars(a.region, span.block);
      // An empty span is refused, since a mark needs at least one character to cover.
      if (!count || span.start >= span.end || span.end > *count) return false;
    }
    const auto* text = a.value ? std::get_if<std::string>(&*a.value) : nullptr;
    // A link without a value is accepted, whereas one with a value needs text that passes the
    // target check. Other marks may hold values that are not text, and only text is limited in
    // length.
    if (a.name == "link") return !a.value || (text && is_safe_link_target(*text));
    return !text || is_long_text(*text);
  }
  bool operator()(const SetParagraphStyle& a) {
    return blocks_ok(a.region, a.blocks) && is_name(a.kind) && level_ok(a.level);
  }
  bool operator()(const ApplyNamedStyle& a) {
    return blocks_ok(a.region, a.blocks) && between<size_t>(a.style.size(), 1, 128) &&
           (!a.kind || is_name(*a.kind)) && level_ok(a.level);
  }
  bool operator()(const SetBlockAttr& a) {
    return blocks_ok(a.region, a.blocks) && block_attr_allowed(a.key, a.value);
  }
  bool operator()(const SetPageMargins& a) {
    for (double v : {a.top, a.right, a.bottom, a.left}) {
      if (!std::isfinite(v) || !between(v, 4.0, 10000.0)) return false;
    }
    return true;
  }
  bool operator()(const SetStyleProperty& a) {
    // Only a tombstone bars the style here. Unlike DeleteStyle, this does not require the id to be
    // in style_ids.
    return is_name(a.style) && !fm::style_is_tombstoned(index_.doc(), index_.model(), a.style) &&
           style_property_allowed(a.key, a.value);
  }
  bool operator()(const DeleteStyle& a) {
    if (!is_name(a.style) || is_builtin_style(a.style)) return false;
    auto styles = fm::style_ids(index_.doc(), index_.model());
    if (std::find(styles.begin(), styles.end(), a.style) == styles.end()) return false;
    for (const auto& id : a.fallback_blocks) {
      const fm::Block* block = index_.find(Region::kBody, id);
      // A listed block must still use the style. If one was restyled after the action was built,
      // the deletion is refused. An empty list is accepted.
      if (!block || block->style() != a.style) return false;
    }
    return true;
  }
  bool operator()(const SetImageCrop& a) {
    for (int64_t v : {a.left, a.top, a.right, a.bottom}) {
      if (!between<int64_t>(v, 0, kMaxCrop)) return false;
    }
    // Each side was bounded in the loop, so these sums cannot overflow. For example, left 8000
    // with right 600 passes, but with right 1600 the sum of 9600 exceeds 9500.
    return is_image(a.block) && a.left + a.right <= kMaxCrop && a.top + a.bottom <= kMaxCrop;
  }
  bool operator()(const SetImageSize& a) {
    return is_image(a.block) && between<int64_t>(a.width, 16, 100'000) &&
           between<int64_t>(a.height, 16, 100'000);
  }
  bool operator()(const SetImagePlacement& a) {
    return is_image(a.block) && one_of(a.anchor, {"inline", "paragraph", "page"}) &&
           one_of(a.wrap, {"none", "left", "right", "both"}) &&
           between<int64_t>(a.x, -100'000, 100'000) && between<int64_t>(a.y, -100'000, 100'000) &&
           between<int64_t>(a.page, 0, 10'000);
  }
  bool operator()(const InsertTable& a) {
    return index_.find(Region::kBody, a.after) && between<uint64_t>(a.rows, 1, kMaxTableSize) &&
           between<uint64_t>(a.cols, 1, kMaxTableSize);
  }
  bool operator()(const EditTable& a);
  // The image needs at least one byte and may go anywhere from before the first character to after
  // the last. Width and height are checked only when given.
  bool operator()(const InsertImage& a) {
    auto count = index_.chars(Region::kBody, a.block);
    return count && a.at <= *count &&
           between<size_t>(a.bytes.size(), 1, folio::blobstore::kMaxBlobBytes) &&
           (!a.width || between<int64_t>(*a.width, 1, 100'000)) &&
           (!a.height || between<int64_t>(*a.height, 1, 100'000));
  }
  bool operator()(const InsertPageBreak& a) { return position_ok(a.region, a.block, a.at); }
  bool operator()(const SplitBlock& a) {
    return position_ok(a.region, a.block, a.at) && one_of(a.kind, {"paragraph", "list_item"});
  }
  bool operator()(const InsertField& a) {
    return position_ok(a.region, a.block, a.at) && a.field == "page-number";
  }
  bool operator()(const GenerateToc& a) {
    if (a.entries.empty() || a.entries.size() > kMaxTocEntries) return false;
    // Holds views into the action's own entries, which outlive it. A heading listed twice fails at
    // the insert, so each may appear once.
    std::set<std::string_view> headings;
    for (const TocTarget& entry : a.entries) {
      const fm::Block* heading = index_.find(Region::kBody, entry.heading);
      if (!heading || heading->kind != fm::kHeading || !headings.insert(entry.heading).second ||
          !between<int64_t>(entry.level, 1, 9) || !is_long_text(entry.text) ||
          (entry.page && *entry.page > 100'000)) {
        return false;
      }
    }
    return true;
  }
  bool operator()(const PasteFragment& a) {
    if (!range_ok(a.region, a.start_block, a.start, a.end_block, a.end)) return false;
    if (a.blocks.empty() || a.blocks.size() > kMaxPastedBlocks) return false;
    for (const ClipBlock& clip : a.blocks) {
      if (!is_long_text(clip.text) || !is_name(clip.kind) || !level_ok(clip.level)) return false;
      // Mark offsets count characters, not bytes: "é" is one character, so a mark on it ends at 1
      // although the text has two bytes.
      size_t count = vorn::utf8::char_count(clip.text);
      for (const MarkSpan& mark : clip.marks) {
        if (!is_name(mark.name) || mark.start >= mark.end || mark.end > count) return false;
      }
    }
    return true;
  }
  bool operator()(const InsertParagraph& a) {
    // The count is asked for only to learn that the block is there; a block with 0 characters
    // still passes.
    return index_.chars(Region::kBody, a.after) && is_long_text(a.text);
  }
  bool operator()(const RemoveBlocks& a) { return blocks_ok(Region::kBody, a.blocks); }
  bool operator()(const ReplaceBody& a) { return is_long_text(a.markdown); }
  bool operator()(const AcceptChanges& a) { return change_ok(a.id); }
  bool operator()(const RejectChanges& a) { return change_ok(a.id); }
  bool operator()(const ResolveComment& a) { return !a.id.empty() && comment_exists(a.id); }
  bool operator()(const AddComment& a) {
    auto count = index_.chars(Region::kBody, a.block);
    // A comment needs at least one character to attach to, unlike a replacement, whose range may
    // be empty.
    return count && a.start < a.end && a.end <= *count && is_author(a.author) && is_date(a.date) &&
           is_long_text(a.text);
  }
  bool operator()(const ReplyToComment& a) {
    return comment_exists(a.comment) && is_author(a.author) && is_date(a.date) &&
           is_long_text(a.text);
  }

 private:
  // No level at all is valid, and so is 0; table of contents entries start at 1 instead.
  bool level_ok(const std::optional<int64_t>& level) {
    return !level || between<int64_t>(*level, 0, 9);
  }

  // A position equal to the character count is valid and lies after the last character.
  bool position_ok(Region region, const std::string& block, uint64_t at) {
    auto count = index_.chars(region, block);
    return count && at <= *count;
  }

  // Non-empty, distinct, all live in the region.
  bool blocks_ok(Region region, const std::vector<std::string>& blocks) {
    if (blocks.empty()) return false;
    std::set<std::string_view> seen;
    for (const auto& id : blocks) {
      if (!seen.insert(id).second || !index_.find(region, id)) return false;
    }
    return true;
  }

  // Both ends live, in document order, each a position of its block.
  bool range_ok(Region region, const std::string& start_block, uint64_t start,
                const std::string& end_block, uint64_t end) {
    auto first = index_.find(region, start_block);
    auto last = index_.find(region, end_block);
    if (!first || !last || start > first->chars || end > last->chars) return false;
    // Offsets are compared only within one block. Across blocks the order of the blocks decides,
    // so a range from offset 2 of one block to offset 1 of a later one is valid. Both positions
    // can be dereferenced because both blocks were found above.
    if (start_block == end_block) return start <= end;
    return *index_.position(region, start_block) < *index_.position(region, end_block);
  }

  bool is_image(const std::string& id) {
    const fm::Block* block = index_.find(Region::kBody, id);
    return block && block->kind == fm::kImage;
  }

  // An action without an id names no particular change and passes even when the document has none.
  bool change_ok(const std::optional<std::string>& id) {
    if (!id) return true;
    auto ids = fm::change_ids(index_.doc(), index_.model());
    return std::find(ids.begin(), ids.end(), *id) != ids.end();
  }

  bool comment_exists(const std::string& id) {
    for (const fm::Comment& c : fm::comments(index_.doc(), index_.model())) {
      if (c.id == id) return true;
    }
    return false;
  }

  DocIndex& index_;
};

// The table has no record of its own here: its size is worked out from the row and col attributes
// of the body blocks that name it, and the edit is then checked against that size.
bool Checker::operator()(const EditTable& a) {
  int64_t rows = 0, cols = 0;
  size_t cells = 0;
  for (const fm::Block& block : index_.blocks(Region::kBody)) {
    if (block.attrs.empty()) continue;
    auto table = block.attrs.text("table");
    if (!table || *table != a.table) continue;
    ++cells;
    // Indexes count from zero, so the size is the largest index plus one. A cell without the
    // attribute counts as index 0.
    rows = std::max(rows, block.attrs.integer("row").value_or(0) + 1);
    cols = std::max(cols, block.attrs.integer("col").value_or(0) + 1);
  }
  // The cell count must fill the grid: largest indexes 1 and 1 give 2 by 2, so four cells pass and
  // three are refused. Sizes start at 0 and stay there if all stored indexes are negative, which
  // the middle tests catch before the cast.
  if (cells == 0 || rows <= 0 || cols <= 0 || static_cast<uint64_t>(rows) * cols != cells) {
    return false;
  }
  const auto urows = static_cast<uint64_t>(rows), ucols = static_cast<uint64_t>(cols);
  return std::visit(
      [&](const auto& edit) {
        using E = std::decay_t<decltype(edit)>;
        // An insertion index equal to the row count appends: with 3 rows, 0 to 3 are valid. A
        // table already at 100 rows cannot grow.
        if constexpr (std::is_same_v<E, InsertRow>) return edit.at <= urows && rows < kMaxTableSize;
        if constexpr (std::is_same_v<E, InsertColumn>) {
          return edit.at <= ucols && cols < kMaxTableSize;
        }
        // Deletion must name an existing row, so unlike insertion the count itself is out of
        // range.
        if constexpr (std::is_same_v<E, DeleteRow>) return edit.row < urows;
        if constexpr (std::is_same_v<E, DeleteColumn>) return edit.column < ucols;
        // The remaining edits need nothing beyond a complete grid.
        return true;
      },
      a.edit);
}

}  // namespace

bool block_attr_allowed(std::string_view key, const AttrValue& value) {
  if (key == "align") return is_align(value);
  if (one_of(key, {"page_break_before", "flip_h", "flip_v"})) return is_bool(value);
  if (one_of(key, {"indent", "line_spacing"})) return real_between(value, 0, 10000);
  if (key == "first_line_indent") return real_between(value, -10000.0, 10000.0);
  // Limits bytes, whereas the style name below is limited in characters.
  if (one_of(key, {"tab_stops", "style"})) return str(value) && str(value)->size() <= 4096;
  if (one_of(key, {"width", "height"})) {
    return integer(value) && between<int64_t>(*integer(value), 1, 100'000);
  }
  return false;
}

bool style_property_allowed(std::string_view key, const AttrValue& value) {
  if (key == "name") return str(value) && vorn::utf8::char_count(*str(value)) <= 256;
  if (key == "font") return str(value) && one_of(*str(value), {"sans", "serif", "mono"});
  if (key == "size") return real_between(value, 6.0, 200.0);
  if (one_of(key, {"bold", "italic"})) return is_bool(value);
  if (key == "color") {
    const std::string* s = str(value);
    // The size test comes first so that reading index 0 is valid. "#1a2B3c" passes and "#fff" does
    // not. The cast below is needed because isxdigit is undefined for negative char values.
    return s && s->size() == 7 && (*s)[0] == '#' &&
           std::all_of(s->begin() + 1, s->end(),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
  }
  if (key == "align") return is_align(value);
  if (one_of(key, {"space_before", "space_after", "indent"})) {
    return real_between(value, 0.0, 10000.0);
  }
  return false;
}

// An empty status means the action may be applied. The error does not say which rule failed.
vorn::Status validate_word_processor_action(const WordProcessorAction& action, DocIndex& index) {
  Checker checker(index);
  if (std::visit(checker, action)) return {};
  return vorn_actions::ActionError::text(std::string(kStaleMessage));
}

// Builds an index for this one check. A caller with several actions to check against an unchanged
// document can build the index once and use the other overload.
vorn::Status validate_word_processor_action(const WordProcessorAction& action,
                                            const crdt::Document& doc, folio::model::Model& model) {
  DocIndex index(doc, model);
  return validate_word_processor_action(action, index);
}

}  // namespace word_processor
