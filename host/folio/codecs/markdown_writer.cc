// Rendering blocks as markdown.
#include <algorithm>
#include <map>
#include <sstream>

#include "host/folio/codecs/markdown.h"
#include "host/folio/utf8.h"

namespace folio::codecs::markdown {
namespace {

using model::Block;
using MarksOf = std::vector<crdt::Mark> (*)(const void* ctx, const Block& block);

// How one mark is spelled in markdown. For a link, `close` is only the bracket; close_top in
// render_inline appends the URL, which differs from mark to mark.
struct InlineMark {
  const char* name;
  const char* open;
  const char* close;
};
// Outermost first.
constexpr InlineMark kInline[] = {{"link", "[", "]"},
                                  {"bold", "**", "**"},
                                  {"italic", "*", "*"},
                                  {"strike", "~~", "~~"},
                                  {"code", "`", "`"}};

// Makes text literal: characters that could open inline markup get a backslash. A newline becomes
// a hard break (two spaces, then the newline), but a plain space in a table, where a row must stay
// on one line.
std::string escape(std::string_view text, bool in_table) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (text.compare(i, 3, model::kFieldChar) == 0) {
      // The field character is three bytes long; the loop's own ++i skips the third.
      i += 2;  // fields have no markdown form
      continue;
    }
    if (std::string_view("\\`*_[]<").find(c) != std::string_view::npos || (in_table && c == '|')) {
      out.push_back('\\');
    }
    if (c == '\n') {
      out += in_table ? " " : "  \n";
      continue;
    }
    out.push_back(c);
  }
  return out;
}

// A backslash in front of what would otherwise start another kind of block.
std::string guard_block_start(std::string text) {
  size_t digits = text.find_first_not_of("0123456789");
  // CommonMark takes at most nine digits as a list number, so longer runs need no guard. "12. May"
  // becomes "12\. May"; text that is all digits gives npos and stays as it is.
  bool numbered = digits > 0 && digits != std::string::npos && digits < 10 &&
                  (text[digits] == '.' || text[digits] == ')');
  if (numbered) return text.substr(0, digits) + "\\" + text.substr(digits);
  // '*' is absent because escape() has already dealt with literal ones; a leading '*' here comes
  // from a bold or italic mark and must keep working.
  if (!text.empty() && std::string_view("#>-+=").find(text[0]) != std::string_view::npos) {
    return "\\" + text;
  }
  return text;
}

// Cuts the text at every mark boundary, so the set of active marks is constant within a piece, and
// keeps the open marks on a stack so that they nest even where the ranges overlap. With bold on
// 0..4 and strike on 2..6 of "abcdef", the cuts are 0, 2, 4, 6 and the result is
// `**ab~~cd~~**~~ef~~`.
std::string render_inline(const Block& b, const std::vector<crdt::Mark>& marks, bool in_table) {
  if (marks.empty()) return escape(b.text, in_table);
  std::vector<size_t> cuts = {0, b.chars};
  for (const crdt::Mark& m : marks) cuts.insert(cuts.end(), {m.start, m.end});
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  struct Open {
    const InlineMark* kind;
    std::string value;
  };
  std::vector<Open> stack;
  std::string out;
  auto close_top = [&] {
    out += stack.back().kind->close;
    if (std::string_view(stack.back().kind->name) == "link") out += "(" + stack.back().value + ")";
    stack.pop_back();
  };
  // Mark ends past the text add cuts beyond b.chars, which this condition ignores. As b.chars is
  // itself a cut, no piece runs past it.
  for (size_t i = 0; i + 1 < cuts.size() && cuts[i] < b.chars; ++i) {
    std::vector<Open> want;
    // Going through kInline rather than `marks` gives `want` the same nesting order for every
    // piece, which the prefix comparison below relies on. If marks of one name overlap, the first
    // in `marks` wins.
    for (const InlineMark& k : kInline) {
      for (const crdt::Mark& m : marks) {
        if (m.name == k.name && m.start <= cuts[i] && cuts[i] < m.end) {
          want.push_back({&k, m.value.is_str() ? m.value.as_str() : ""});
          break;
        }
      }
    }
    // Only the common outer part stays open. Values are compared too, so two adjoining links with
    // different URLs are closed and reopened instead of merging.
    size_t keep = 0;
    while (keep < stack.size() && keep < want.size() && stack[keep].kind == want[keep].kind &&
           stack[keep].value == want[keep].value) {
      ++keep;
    }
    while (stack.size() > keep) close_top();
    for (size_t k = keep; k < want.size(); ++k) {
      out += want[k].kind->open;
      stack.push_back(want[k]);
    }
    std::string_view piece = utf8::substr(b.text, cuts[i], cuts[i + 1] - cuts[i]);
    // Code is last in kInline, so when active it is on top of the stack. Its text goes out raw
    // because backslashes are not escapes inside a code span.
    bool code = !stack.empty() && std::string_view(stack.back().kind->name) == "code";
    out += code ? std::string(piece) : escape(piece, in_table);
  }
  while (!stack.empty()) close_top();
  return out;
}

// Turns a block list into markdown in one pass. Each write_ method emits its block without a
// trailing newline; separate() puts the breaks between blocks. The separator and numbering state
// carries over from block to block, so an instance serves a single run().
class Writer {
 public:
  Writer(MarksOf marks_of, const void* ctx) : marks_of_(marks_of), ctx_(ctx) {}

  std::string run(const std::vector<Block>& blocks) {
    // write_at returns the next index to handle, which is more than one further on when a table
    // takes several cells.
    for (size_t i = 0; i < blocks.size();) i = write_at(blocks, i);
    return out_.str();
  }

 private:
  std::string text_of(const Block& b, bool in_table = false) {
    std::vector<crdt::Mark> marks;
    if (marks_of_ != nullptr) marks = marks_of_(ctx_, b);
    return render_inline(b, marks, in_table);
  }

  // Blocks are separated by a blank line, the items of one list by a newline.
  void separate(const Block* item) {
    int64_t level = item ? item->attrs.integer("level").value_or(0) : 0;
    bool ordered = item && item->attrs.flag("ordered").value_or(false);
    // A nested item continues the current list whatever its own flag; at level 0, a change between
    // bullets and numbers starts a new list after a blank line.
    bool same_list = item && last_item_ && (level > 0 || ordered == *last_item_);
    if (!first_) out_ << (same_list ? "\n" : "\n\n");
    first_ = false;
    if (!item) {
      last_item_.reset();
    } else if (level == 0 || !last_item_) {
      last_item_ = ordered;
    }
  }

  size_t write_at(const std::vector<Block>& blocks, size_t i) {
    const Block& b = blocks[i];
    if (b.kind == model::kCell) return write_table(blocks, i);
    separate(b.kind == model::kListItem ? &b : nullptr);
    if (b.kind != model::kListItem) numbers_.clear();
    if (b.kind == model::kHeading) {
      int64_t level = std::clamp<int64_t>(b.attrs.integer("level").value_or(1), 1, 6);
      out_ << std::string(level, '#') << ' ' << text_of(b);
    } else if (b.kind == model::kListItem) {
      write_item(b);
    } else if (b.kind == model::kImage) {
      write_image(b);
    } else {
      write_paragraph(b);
    }
    return i + 1;
  }

  void write_item(const Block& b) {
    size_t level =
        static_cast<size_t>(std::clamp<int64_t>(b.attrs.integer("level").value_or(0), 0, 16));
    // Shrinking drops the counters of deeper levels, so a sublist restarts at 1 under each new
    // parent. Ordered items at levels 0, 1, 0, 1 are numbered 1, 1, 2, 1.
    numbers_.resize(level + 1, 0);
    bool ordered = b.attrs.flag("ordered").value_or(false);
    out_ << std::string(4 * level, ' ');
    if (ordered) {
      out_ << ++numbers_[level] << ". ";
    } else {
      // A bullet interrupts the numbering at its depth; the next ordered item there is 1 again.
      numbers_[level] = 0;
      out_ << "- ";
    }
    out_ << text_of(b);
  }

  void write_image(const Block& b) {
    if (auto blob = b.attrs.text("blob")) {
      out_ << "![](blob:" << *blob << ")";
    } else {
      out_ << "![" << escape(b.attrs.text("alt").value_or(""), false) << "]("
           << b.attrs.text("src").value_or("") << ")";
    }
  }

  void write_paragraph(const Block& b) {
    if (b.style() == "rule") {
      out_ << "---";
    } else if (b.style() == "code") {
      // A fence of the same characters inside the text would end the block early, hence the switch
      // to tildes.
      std::string fence = b.text.find("```") == std::string::npos ? "```" : "~~~~";
      out_ << fence << b.attrs.text("lang").value_or("") << '\n' << b.text << '\n' << fence;
    } else if (b.style() == "quote") {
      // The guard has to follow text_of: added earlier, its backslash would itself be escaped.
      std::string text = guard_block_start(text_of(b));
      std::string quoted = "> ";
      // Every line gets the prefix, so a break inside the text stays within the quote.
      for (char c : text) quoted += c == '\n' ? std::string("\n> ") : std::string(1, c);
      out_ << quoted;
    } else {
      out_ << guard_block_start(text_of(b));
    }
  }

  // Consecutive cells of one table, as a pipe table in row/column order.
  size_t write_table(const std::vector<Block>& blocks, size_t i) {
    // Cells may come in any order within the run, since the grid is filled first and written
    // afterwards. The first cell always matches its own table, so the returned index is past `i`
    // and run() advances.
    std::string_view table = blocks[i].attrs.text("table").value_or("");
    std::map<std::pair<int64_t, int64_t>, std::string> grid;
    std::map<int64_t, std::string> align;
    int64_t rows = 0, cols = 0;
    size_t j = i;
    for (; j < blocks.size() && blocks[j].kind == model::kCell &&
           blocks[j].attrs.text("table").value_or("") == table;
         ++j) {
      // The clamps bound the grid, as one huge index would otherwise set how many empty cells are
      // written.
      int64_t r = std::clamp<int64_t>(blocks[j].attrs.integer("row").value_or(0), 0, 9999);
      int64_t c = std::clamp<int64_t>(blocks[j].attrs.integer("col").value_or(0), 0, 999);
      grid[{r, c}] = text_of(blocks[j], true);
      // The first cell of a column that has an alignment decides it for the whole column.
      if (auto a = blocks[j].attrs.text("align")) align.try_emplace(c, *a);
      rows = std::max(rows, r + 1);
      cols = std::max(cols, c + 1);
    }
    separate(nullptr);
    numbers_.clear();
    for (int64_t r = 0; r < rows; ++r) {
      out_ << '|';
      for (int64_t c = 0; c < cols; ++c) {
        auto cell = grid.find({r, c});
        out_ << ' ' << (cell == grid.end() ? "" : cell->second) << " |";
      }
      // Pipe tables require a delimiter row right after the header, so row 0 always serves as the
      // header, even if no cell was given for it.
      if (r == 0) {
        out_ << "\n|";
        for (int64_t c = 0; c < cols; ++c) out_ << ' ' << delimiter(align[c]) << " |";
      }
      if (r + 1 < rows) out_ << '\n';
    }
    return j;
  }

  static const char* delimiter(const std::string& align) {
    if (align == "left") return ":---";
    if (align == "center") return ":---:";
    if (align == "right") return "---:";
    return "---";
  }

  MarksOf marks_of_;
  const void* ctx_;
  std::ostringstream out_;
  bool first_ = true;
  std::optional<bool> last_item_;  // ordered-ness of the current top-level list
  // Last number written at each nesting depth, 0 after a bullet; empty outside lists.
  std::vector<int64_t> numbers_;
};

// What marks_from_doc needs, passed through Writer as an untyped pointer. It only borrows, and
// must outlive the run.
struct RegionCtx {
  const crdt::Document* doc;
  const model::Model* model;
  model::Region region;
};

std::vector<crdt::Mark> marks_from_doc(const void* ctx, const Block& b) {
  auto* c = static_cast<const RegionCtx*>(ctx);
  // A block whose text object is not found is rendered without formatting rather than dropped.
  auto text = model::block_obj(*c->doc, *c->model, b.id, c->region);
  return text ? c->doc->marks(*text) : std::vector<crdt::Mark>{};
}

}  // namespace

std::string MarkdownCodec::render(const std::vector<Block>& blocks) {
  std::string out = Writer(nullptr, nullptr).run(blocks);
  return out.empty() ? out : out + "\n";
}

std::string MarkdownCodec::render_region(const crdt::Document& doc, model::Model& model,
                                         model::Region region) {
  auto blocks = model::materialize_region(doc, model, region);
  // Failure gives the same empty string as a region without blocks, so callers cannot tell the two
  // apart.
  if (!blocks.ok()) return "";
  RegionCtx ctx{&doc, &model, region};
  std::string out = Writer(&marks_from_doc, &ctx).run(*blocks);
  return out.empty() ? out : out + "\n";
}

}  // namespace folio::codecs::markdown
