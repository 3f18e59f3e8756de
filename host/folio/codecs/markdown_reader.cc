// md4c callbacks that turn markdown into MdBlocks.
#include <md4c.h>

#include <charconv>
#include <optional>

#include "host/common/utf8.h"
#include "host/folio/codecs/markdown.h"

namespace folio::codecs::markdown {
namespace {

// A span that was entered but not yet left. The start is the character count of the current block
// at the moment of opening.
struct OpenMark {
  std::string name;
  model::AttrValue value;
  size_t start;
};

// md4c strings carry a length and no terminating zero, so the size decides where the copy ends.
std::string attribute_text(const MD_ATTRIBUTE& a) { return std::string(a.text, a.size); }

// Takes the entity with its "&" and ";". A short table covers common names; numeric forms are
// decoded, and the rest, such as "&copy;", is kept as written.
void append_entity(std::string& out, std::string_view e) {
  static const std::pair<std::string_view, std::string_view> kNamed[] = {
      {"&amp;", "&"},   {"&lt;", "<"},   {"&gt;", ">"},
      {"&quot;", "\""}, {"&apos;", "'"}, {"&nbsp;", "\xc2\xa0"}};
  for (auto [name, text] : kNamed) {
    if (e == name) {
      out += text;
      return;
    }
  }
  if (e.size() > 3 && e[1] == '#') {
    bool hex = e[2] == 'x' || e[2] == 'X';
    // Strips the prefix and the semicolon: "&#65;" leaves "65" and "&#x41;" leaves "41", both of
    // which give "A".
    std::string_view digits = e.substr(hex ? 3 : 2, e.size() - (hex ? 4 : 3));
    uint32_t cp = 0;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
    // Parsing must consume the whole digit string, otherwise the entity stays literal. Code point
    // 0 becomes U+FFFD.
    if (ec == std::errc() && p == digits.data() + digits.size()) {
      vorn::utf8::append(out, cp == 0 ? 0xfffd : cp);
      return;
    }
  }
  out += e;
}

// Turns md4c's nested callbacks into a flat list of blocks. At most one block is open, in cur_:
// start opens it, text fills it and flush moves it to out. Quote depth, lists_ and items_ remember
// the surrounding nesting, which decides the kind and attributes of the next block. The callbacks
// return 0 because another value would make md4c stop.
class Reader {
 public:
  std::vector<MdBlock> out;

  int enter_block(MD_BLOCKTYPE type, void* detail) {
    switch (type) {
      case MD_BLOCK_QUOTE:
        ++quote_depth_;
        break;
      case MD_BLOCK_UL:
      case MD_BLOCK_OL:
        // Ends the parent item's text first, so that the parent is emitted before its nested
        // items.
        flush();
        lists_.push_back(type == MD_BLOCK_OL);
        break;
      case MD_BLOCK_LI:
        start_list_item();
        break;
      case MD_BLOCK_HR:
        flush();
        // A rule brings no text, so its block is opened and closed at once; the flush before it
        // ends whatever was open.
        start("paragraph").attrs.set("style", std::string("rule"));
        flush();
        break;
      case MD_BLOCK_H:
        flush();
        start("heading").attrs.set("level",
                                   int64_t{static_cast<MD_BLOCK_H_DETAIL*>(detail)->level});
        break;
      case MD_BLOCK_CODE:
        start_code(static_cast<MD_BLOCK_CODE_DETAIL*>(detail));
        break;
      case MD_BLOCK_HTML:
        flush(), start_paragraph();
        break;
      case MD_BLOCK_P:
        enter_paragraph();
        break;
      case MD_BLOCK_TABLE:
        flush();
        // Rows start at -1 because entering a row increments first, which makes the header row 0.
        // Header and body sections fall to the default case, so body rows continue from 1.
        table_ = tables_++;
        row_ = -1;
        break;
      case MD_BLOCK_TR:
        ++row_;
        col_ = -1;
        break;
      case MD_BLOCK_TH:
      case MD_BLOCK_TD:
        start_cell(static_cast<MD_BLOCK_TD_DETAIL*>(detail));
        break;
      default:
        break;
    }
    return 0;
  }

  int leave_block(MD_BLOCKTYPE type, void*) {
    switch (type) {
      case MD_BLOCK_QUOTE:
        --quote_depth_;
        break;
      case MD_BLOCK_UL:
      case MD_BLOCK_OL:
        lists_.pop_back();
        break;
      case MD_BLOCK_LI:
        // The flush must come before the pop, since it marks the innermost item as emitted.
        flush();
        items_.pop_back();
        break;
      case MD_BLOCK_CODE:
        // md4c ends the last code line with a newline too; dropping one turns "a\nb\n" into
        // "a\nb".
        if (cur_ && !cur_->text.empty() && cur_->text.back() == '\n') cur_->text.pop_back();
        flush();
        break;
      case MD_BLOCK_H:
      case MD_BLOCK_HTML:
      case MD_BLOCK_P:
      case MD_BLOCK_TH:
      case MD_BLOCK_TD:
        flush();
        break;
      case MD_BLOCK_TABLE:
        table_ = -1;
        break;
      default:
        break;
    }
    return 0;
  }

  int enter_span(MD_SPANTYPE type, void* detail) {
    if (type == MD_SPAN_IMG) return enter_image(static_cast<MD_SPAN_IMG_DETAIL*>(detail));
    // Formatting inside an image description opens no mark. leave_span makes the same test, so
    // opens and closes stay paired.
    if (image_depth_ > 0) return 0;
    switch (type) {
      case MD_SPAN_EM:
        open("italic", true);
        break;
      case MD_SPAN_STRONG:
        open("bold", true);
        break;
      case MD_SPAN_CODE:
        open("code", true);
        break;
      case MD_SPAN_DEL:
        open("strike", true);
        break;
      case MD_SPAN_U:
        open("underline", true);
        break;
      case MD_SPAN_A:
        open("link", attribute_text(static_cast<MD_SPAN_A_DETAIL*>(detail)->href));
        break;
      default:
        break;
    }
    return 0;
  }

  int leave_span(MD_SPANTYPE type, void*) {
    if (type == MD_SPAN_IMG) return leave_image();
    if (image_depth_ > 0) return 0;
    switch (type) {
      case MD_SPAN_EM:
      case MD_SPAN_STRONG:
      case MD_SPAN_CODE:
      case MD_SPAN_DEL:
      case MD_SPAN_U:
      case MD_SPAN_A:
        close();
        break;
      default:
        break;
    }
    return 0;
  }

  int text(MD_TEXTTYPE type, std::string_view t) {
    std::string piece;
    switch (type) {
      case MD_TEXT_NULLCHAR:
        piece = "\xef\xbf\xbd";
        break;
      case MD_TEXT_BR:
        piece = "\n";
        break;
      case MD_TEXT_SOFTBR:
        piece = " ";
        break;
      case MD_TEXT_ENTITY:
        append_entity(piece, t);
        break;
      default:
        piece = t;
        break;
    }
    // Only an image that becomes its own block collects its description separately; otherwise the
    // description runs on into the current block's text.
    if (image_depth_ > 0 && split_images()) {
      image_alt_ += piece;
      return 0;
    }
    // Text can arrive with no block open: md4c reports no paragraphs inside tight list items, so
    // text following a heading in such an item lands here.
    if (!cur_) start_paragraph();
    cur_->text += piece;
    chars_ += vorn::utf8::char_count(piece);
    return 0;
  }

  void finish() { flush(); }

 private:
  // Records whether a list item has already put out a block of its own, which enter_paragraph
  // consults.
  struct Item {
    bool emitted = false;
  };

  // Replaces cur_ without saving it, so an open block has to be flushed beforehand. The returned
  // reference is good until the next flush or start. Flags are reset here, so callers set them
  // afterwards.
  MdBlock& start(std::string kind) {
    cur_.emplace();
    cur_->kind = std::move(kind);
    chars_ = 0;
    cur_is_item_ = false;
    drop_if_blank_ = false;
    return *cur_;
  }

  void flush() {
    if (!cur_) return;
    bool blank = cur_->text.find_first_not_of(" \t\n") == std::string::npos;
    // Blank blocks are dropped only on request; rules and empty list items or cells are blank as
    // well and must survive.
    if (!(drop_if_blank_ && blank)) out.push_back(std::move(*cur_));
    if (cur_is_item_ && !items_.empty()) items_.back().emitted = true;
    cur_.reset();
    // The start offsets of open marks refer to the block just finished and mean nothing in the
    // next one.
    marks_.clear();
  }

  void start_list_item() {
    flush();
    items_.push_back({});
    start_item_block();
  }

  void start_item_block() {
    MdBlock& b = start("list_item");
    b.attrs.set("ordered", !lists_.empty() && lists_.back());
    // Depth counts from 0: one open list gives level 0, a list nested in it level 1.
    b.attrs.set("level", static_cast<int64_t>(lists_.empty() ? 0 : lists_.size() - 1));
    cur_is_item_ = true;
  }

  // Within a list item a further paragraph becomes another list_item at the same level, not a
  // plain paragraph.
  void start_paragraph() {
    if (!items_.empty()) {
      start_item_block();
      return;
    }
    MdBlock& b = start("paragraph");
    if (quote_depth_ > 0) b.attrs.set("style", std::string("quote"));
  }

  // start_list_item has already opened an empty block when a loose item's first paragraph arrives.
  // Reusing it avoids emitting an empty item ahead of the text.
  void enter_paragraph() {
    // The first paragraph of a loose list item is the item's own text.
    if (cur_ && cur_is_item_ && !items_.back().emitted && cur_->text.empty()) return;
    flush();
    start_paragraph();
  }

  void start_code(const MD_BLOCK_CODE_DETAIL* d) {
    flush();
    MdBlock& b = start("paragraph");
    b.attrs.set("style", std::string("code"));
    if (d != nullptr && d->lang.size > 0) b.attrs.set("lang", attribute_text(d->lang));
  }

  void start_cell(const MD_BLOCK_TD_DETAIL* d) {
    flush();
    // The column was set to -1 on entering the row, so the first cell gets 0.
    ++col_;
    MdBlock& b = start("cell");
    b.table = table_;
    b.attrs.set("row", int64_t{row_});
    b.attrs.set("col", int64_t{col_});
    if (d == nullptr) return;
    switch (d->align) {
      case MD_ALIGN_LEFT:
        b.attrs.set("align", std::string("left"));
        break;
      case MD_ALIGN_CENTER:
        b.attrs.set("align", std::string("center"));
        break;
      case MD_ALIGN_RIGHT:
        b.attrs.set("align", std::string("right"));
        break;
      default:
        break;
    }
  }

  // Images split a plain paragraph into text, image block, text; inside
  // headings, list items and cells they stay inline as their alt text.
  bool split_images() const {
    return table_ < 0 && items_.empty() && (!cur_ || cur_->kind == "paragraph") &&
           !(cur_ && cur_->attrs.text("style") == std::optional<std::string_view>("code"));
  }

  int enter_image(const MD_SPAN_IMG_DETAIL* d) {
    // The depth rises even when the image stays inline, so that leave_image can balance it. For
    // nested images only the outermost sets the source.
    if (image_depth_++ > 0 || !split_images()) return 0;
    image_src_ = attribute_text(d->src);
    image_alt_.clear();
    if (cur_) {
      // With "a ![x](y)" the text "a " becomes a paragraph of its own; when the image comes first,
      // the empty paragraph before it is dropped.
      drop_if_blank_ = true;
      flush();
    }
    return 0;
  }

  int leave_image() {
    // Gives the same answer as on entry: the flush there left no open block, and the description
    // went to image_alt_ without opening one.
    if (--image_depth_ > 0 || !split_images()) return 0;
    MdBlock& b = start("image");
    b.image_src = image_src_;
    if (!image_alt_.empty()) b.attrs.set("alt", image_alt_);
    flush();
    start_paragraph();
    // Has to follow start_paragraph, which clears the flag. Without it, an image at the end of a
    // paragraph would leave an empty block behind.
    drop_if_blank_ = true;
    return 0;
  }

  void open(std::string name, model::AttrValue value) {
    marks_.push_back({std::move(name), std::move(value), chars_});
  }

  void close() {
    // A flush discards open marks, so a span that began before an image split finds nothing to
    // close.
    if (marks_.empty()) return;
    OpenMark m = std::move(marks_.back());
    marks_.pop_back();
    // Spans nest, so the last mark opened closes first: "**a *b***" yields italic 2..3, then bold
    // 0..3. Spans without text leave no mark.
    if (cur_ && m.start < chars_) {
      cur_->marks.push_back({m.start, chars_, std::move(m.name), std::move(m.value)});
    }
  }

  std::optional<MdBlock> cur_;
  // Characters in the open block's text, kept in step by text() so that marks can take offsets
  // without recounting.
  size_t chars_ = 0;
  bool cur_is_item_ = false;
  bool drop_if_blank_ = false;
  int quote_depth_ = 0;
  std::vector<bool> lists_;  // ordered?
  std::vector<Item> items_;
  std::vector<OpenMark> marks_;
  // tables_ counts the tables seen so far and numbers the next one; table_ is the current index,
  // or -1 outside a table.
  int tables_ = 0, table_ = -1, row_ = -1, col_ = -1;
  int image_depth_ = 0;
  std::string image_src_, image_alt_;
};

}  // namespace

std::vector<MdBlock> parse(std::string_view markdown) {
  // The cut is made in bytes before sanitizing, so a character split at the limit is replaced like
  // other invalid UTF-8.
  std::string text = vorn::utf8::sanitize(markdown.substr(0, kMaxInputBytes));
  Reader reader;
  MD_PARSER parser{};
  parser.flags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH;
  // Lambdas without captures convert to the plain function pointers md4c expects; the reader
  // travels through the user-data pointer.
  parser.enter_block = [](MD_BLOCKTYPE t, void* d, void* u) {
    return static_cast<Reader*>(u)->enter_block(t, d);
  };
  parser.leave_block = [](MD_BLOCKTYPE t, void* d, void* u) {
    return static_cast<Reader*>(u)->leave_block(t, d);
  };
  parser.enter_span = [](MD_SPANTYPE t, void* d, void* u) {
    return static_cast<Reader*>(u)->enter_span(t, d);
  };
  parser.leave_span = [](MD_SPANTYPE t, void* d, void* u) {
    return static_cast<Reader*>(u)->leave_span(t, d);
  };
  parser.text = [](MD_TEXTTYPE t, const MD_CHAR* s, MD_SIZE n, void* u) {
    return static_cast<Reader*>(u)->text(t, std::string_view(s, n));
  };
  md_parse(text.data(), static_cast<MD_SIZE>(text.size()), &parser, &reader);
  reader.finish();
  // A member is not moved implicitly on return, so without std::move the whole list would be
  // copied.
  return std::move(reader.out);
}

}  // namespace folio::codecs::markdown
