#include "apps/agent/src/room/replicas.h"

#include <utility>

namespace vorn_agent {

vorn::Result<folio::model::BlockList> document_blocks(Replicas& replicas) {
  if (!replicas.document) return vorn::Error("no document");
  const crdt::Document& doc = replicas.document->doc;
  if (!replicas.document_model) {
    VORN_ASSIGN_OR_RETURN(auto model,
                          folio::model::open(doc).context("the document has no folio schema"));
    replicas.document_model.emplace(std::move(model));
  }
  auto blocks = folio::model::materialize(doc, *replicas.document_model);
  if (!blocks.ok()) {
    replicas.reset_document_model();
    return blocks.take_error().context("the document has no folio schema");
  }
  return blocks;
}

}  // namespace vorn_agent
