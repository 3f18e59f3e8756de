// Importing parsed markdown into the Body.
#include "host/folio/codecs/markdown.h"

#include <map>

#include "host/common/utf8.h"
#include "host/folio/blobstore.h"
#include "host/folio/doc_mut.h"

namespace folio::codecs::markdown {
namespace {

using model::Region;

constexpr std::string_view kBlobScheme = "blob:";

// The image's attributes: a blob when the source names or yields one, else its source.
vorn::Status place_image(model::DocMut& mut, const std::string& id, const MdBlock& block,
                         const ImageResolver& resolver, ImportStats& stats) {
  std::string_view src = block.image_src;
  // Only a well-formed hash counts as a blob reference, and whether the document holds that blob
  // is not checked here. Something like "blob:xyz" goes on to the resolver as an ordinary source.
  if (src.substr(0, kBlobScheme.size()) == kBlobScheme &&
      blobstore::is_hash(src.substr(kBlobScheme.size()))) {
    return mut.stage_attr(id, "blob", std::string(src.substr(kBlobScheme.size())));
  }
  std::optional<std::vector<uint8_t>> bytes;
  if (resolver) bytes = resolver(src);
  if (!bytes) return mut.stage_attr(id, "src", std::string(src));
  auto hash = mut.put_blob(*bytes);
  // A blob that cannot be stored does not end the import; the image keeps its source text instead.
  // A failure to stage an attribute does end it.
  if (!hash.ok()) return mut.stage_attr(id, "src", std::string(src));
  ++stats.images_stored;
  VORN_TRY(mut.stage_attr(id, "blob", *hash));
  blobstore::Sniffed size = blobstore::sniff(*bytes);
  // Sniffing reports 0 for an unknown size, so the attribute is left out rather than staged as 0.
  if (size.width > 0) VORN_TRY(mut.stage_attr(id, "width", int64_t{size.width}));
  if (size.height > 0) VORN_TRY(mut.stage_attr(id, "height", int64_t{size.height}));
  return {};
}

}  // namespace

// An error ends the import where it occurs, and the edits staged before it are not undone here.
vorn::Result<ImportStats> MarkdownCodec::import(model::DocMut& mut,
                                                std::string_view markdown) const {
  std::vector<MdBlock> blocks = parse(markdown);
  for (const std::string& id : model::blocks_in_order(mut.doc(), mut.model(), Region::kBody)) {
    VORN_TRY(mut.tombstone_block_in(Region::kBody, id));
  }
  ImportStats stats;
  std::map<int, std::string> tables;
  for (const MdBlock& b : blocks) {
    VORN_ASSIGN_OR_RETURN(auto id, mut.append_block_in(Region::kBody, b.kind));
    if (!b.text.empty()) VORN_TRY(mut.splice_text(id, 0, 0, b.text));
    for (const auto& [key, value] : b.attrs.entries()) VORN_TRY(mut.stage_attr(id, key, value));
    if (b.table >= 0) {
      // The parser's table index is unique only within one input, so the first cell of a table
      // mints an id and later cells with the same index reuse it.
      auto [it, fresh] = tables.try_emplace(b.table);
      if (fresh) it->second = mut.ids().mint();
      VORN_TRY(mut.stage_attr(id, "table", it->second));
    }
    if (b.kind == model::kImage) VORN_TRY(place_image(mut, id, b, resolver_, stats));
    size_t chars = vorn::utf8::char_count(b.text);
    for (const MdMark& m : b.marks) {
      // Mark offsets count characters, not bytes, hence the comparison with char_count. Empty
      // marks and marks reaching past the text are skipped.
      if (m.start < m.end && m.end <= chars) {
        VORN_TRY(mut.stage_mark(id, m.start, m.end, m.name, m.value));
      }
    }
    ++stats.blocks;
  }
  return stats;
}

}  // namespace folio::codecs::markdown
