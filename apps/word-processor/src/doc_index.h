// A read-only index over one opened word-processor document, shared by the
// document check and the application of an action. Regions are materialized on
// first use and indexed by block id; point reads of one block's text go straight
// to the document, so checking a text edit does not read the whole document.
//
// Borrows the document and the model; both must outlive the index. The index is
// a snapshot: after an edit, make a new one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "apps/word-processor/src/action.h"
#include "host/crdt/document.h"
#include "host/folio/model.h"

namespace word_processor {

class DocIndex {
 public:
  DocIndex(const crdt::Document& doc, folio::model::Model& model) : doc_(doc), model_(model) {}

  // Live blocks of the region in document order (empty when it cannot be read).
  const std::vector<folio::model::Block>& blocks(Region region);
  // The live block with that id in the region, or null.
  const folio::model::Block* find(Region region, std::string_view id);
  // Its index in document order.
  std::optional<size_t> position(Region region, std::string_view id);

  // A live block's text and character count, read without materializing.
  std::optional<std::string> text(Region region, std::string_view id) const;
  std::optional<size_t> chars(Region region, std::string_view id) const;

  const crdt::Document& doc() const { return doc_; }
  folio::model::Model& model() { return model_; }

 private:
  struct Indexed {
    bool loaded = false;
    folio::model::BlockList blocks;  // the model's shared snapshot, not a copy
    // The first few look-ups walk the blocks (most checks look up one or two ids, and
    // an id map of a large document costs more than that); later ones use by_id.
    size_t lookups = 0;
    bool indexed = false;
    std::unordered_map<std::string_view, size_t> by_id;
  };
  Indexed& load(Region region);

  const crdt::Document& doc_;
  folio::model::Model& model_;
  Indexed regions_[3];
};

}  // namespace word_processor
