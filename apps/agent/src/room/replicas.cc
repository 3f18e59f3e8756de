/*
 * Keeps a model handle in step with the document it reads. The handle opens on the first read and
 * is reused by later ones; taking a document or failing to materialize drops it and raises the
 * generation.
 */
#include "apps/agent/src/room/replicas.h"

#include <utility>

namespace vorn_agent {

void Replicas::take_document(Replica replica, std::string whole_hash) {
  document_ = std::move(replica);
  reset_document_model();
  last_whole_document_ = std::move(whole_hash);
}

void Replicas::reset_document_model() {
  document_model_.reset();
  ++document_generation_;
}

vorn::Result<folio::model::BlockList> Replicas::document_blocks() {
  if (!document_) return vorn::Error("no document");
  const crdt::Document& doc = document_->doc;
  if (!document_model_) {
    // A failed open returns with the handle still empty and the generation unchanged.
    VORN_ASSIGN_OR_RETURN(auto model,
                          folio::model::open(doc).context("the document has no folio schema"));
    document_model_.emplace(std::move(model));
  }
  auto blocks = folio::model::materialize(doc, *document_model_);
  if (!blocks.ok()) {
    // The next read opens the handle afresh.
    reset_document_model();
    return blocks.take_error().context("the document has no folio schema");
  }
  return blocks;
}

vorn::Result<DocumentRead> Replicas::read_document() {
  // Success means both optionals are set, so the dereferences below hold.
  VORN_ASSIGN_OR_RETURN(auto blocks, document_blocks());
  return DocumentRead{document_->doc, *document_model_, std::move(blocks)};
}

}  // namespace vorn_agent
