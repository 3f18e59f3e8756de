/*
 * Look-ups by id go through load, which reads a region once and keeps the result; text and chars
 * skip it and ask the model for a single block.
 */
#include "apps/word-processor/src/doc_index.h"

#include "host/common/utf8.h"

namespace word_processor {

DocIndex::Indexed& DocIndex::load(Region region) {
  // The region's value is the array index, so it must stay below the three slots of regions_.
  Indexed& indexed = regions_[static_cast<size_t>(region)];
  if (indexed.loaded) return indexed;
  // Set before the read, so a region that fails to materialize stays empty and is not tried again.
  indexed.loaded = true;
  auto blocks = folio::model::materialize_region(doc_, model_, region);
  if (blocks.ok()) indexed.blocks = std::move(blocks).value();
  return indexed;
}

const std::vector<folio::model::Block>& DocIndex::blocks(Region region) {
  return load(region).blocks.vector();
}

const folio::model::Block* DocIndex::find(Region region, std::string_view id) {
  auto pos = position(region, id);
  return pos ? &load(region).blocks[*pos] : nullptr;
}

std::optional<size_t> DocIndex::position(Region region, std::string_view id) {
  constexpr size_t kWalkedLookups = 4;
  Indexed& indexed = load(region);
  // Look-ups one to four walk the blocks; the fifth builds by_id.
  if (!indexed.indexed && indexed.lookups++ < kWalkedLookups) {
    // From the end: what an edit looks up is most often near where people add text.
    for (size_t i = indexed.blocks.size(); i-- > 0;) {
      if (indexed.blocks[i].id == id) return i;
    }
    return std::nullopt;
  }
  if (!indexed.indexed) {
    indexed.indexed = true;
    indexed.by_id.reserve(indexed.blocks.size());
    for (size_t i = 0; i < indexed.blocks.size(); ++i) {
      // The keys are views of the ids, so indexed.blocks must not change once the map is built.
      indexed.by_id.emplace(indexed.blocks[i].id, i);
    }
  }
  auto it = indexed.by_id.find(id);
  if (it == indexed.by_id.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> DocIndex::text(Region region, std::string_view id) const {
  return folio::model::block_text(doc_, model_, id, region);
}

std::optional<size_t> DocIndex::chars(Region region, std::string_view id) const {
  auto t = text(region, id);
  if (!t) return std::nullopt;
  return vorn::utf8::char_count(*t);
}

}  // namespace word_processor
