// Markdown to and from the word-processor document (CommonMark with GitHub
// tables and strikethrough, read by md4c).
//
// Reading never fails: any bytes give some blocks (invalid UTF-8 is replaced).
// Block mapping:
//   # heading                 "heading", attribute "level" (1..6)
//   paragraph                 "paragraph"
//   - item / 1. item          "list_item", "ordered" flag, "level" = nesting depth from 0
//   > quote                   "paragraph" with style "quote"
//   ``` code ```              "paragraph" with style "code" ("lang" = the info string)
//   ---                       "paragraph" with style "rule", empty text
//   ![alt](src)               "image": "blob" when src is blob:HASH or the resolver
//                             supplies the bytes, else "src"; "alt" when given
//   | table |                 one "cell" per cell: "table", "row", "col"
// Inline emphasis, strong, code, strikethrough and links become the marks
// "italic", "bold", "code", "strike" and "link" (the URL).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/common/error.h"
#include "host/folio/attrs.h"
#include "host/folio/model.h"

namespace folio::model {
class DocMut;
}

namespace folio::codecs::markdown {

struct MdMark {
  size_t start = 0;  // characters
  size_t end = 0;
  std::string name;
  model::AttrValue value;
};

struct MdBlock {
  std::string kind;
  std::string text;
  model::Attrs attrs;  // "table" is filled in on import, from `table`
  std::vector<MdMark> marks;
  int table = -1;         // index of the table in the input, for "cell" blocks
  std::string image_src;  // for "image" blocks
};

// The input is cut at kMaxInputBytes; blocks beyond it are not read.
inline constexpr size_t kMaxInputBytes = 64u << 20;

std::vector<MdBlock> parse(std::string_view markdown);

// Supplies the bytes of an image named in the markdown, or nullopt.
using ImageResolver = std::function<std::optional<std::vector<uint8_t>>(std::string_view src)>;

struct ImportStats {
  size_t blocks = 0;
  size_t images_stored = 0;
};

class MarkdownCodec {
 public:
  explicit MarkdownCodec(ImageResolver resolver = nullptr) : resolver_(std::move(resolver)) {}

  // Rebuilds the Body from `markdown`: every live Body block is tombstoned,
  // then the parsed blocks are appended. Stages edits only; the caller commits.
  vorn::Result<ImportStats> import(model::DocMut& mut, std::string_view markdown) const;

  // The blocks as markdown (see the mapping above; tables as pipe tables in
  // row/column order, images as ![](blob:HASH)), without inline formatting.
  static std::string render(const std::vector<model::Block>& blocks);
  // The same with the inline marks of each block's text rendered as well.
  static std::string render_region(const crdt::Document& doc, model::Model& model,
                                   model::Region region = model::Region::kBody);

 private:
  ImageResolver resolver_;
};

}  // namespace folio::codecs::markdown
