// Test fixture: a word-processor document built block by block, and reads of
// its Body as plain values. For this module's tests and fuzzers only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/folio/doc_mut.h"
#include "host/folio/genesis.h"
#include "host/folio/model.h"

namespace word_processor::testing {

struct TestDoc {
  explicit TestDoc(std::string actor = "tester")
      : doc(*folio::model::create_document(crdt::ActorId(std::move(actor)))),
        model(*folio::model::open(doc)),
        ids(folio::model::seeded_id_gen(doc, model)),
        mut(doc, model, ids) {}

  // Appends a Body block and returns its id.
  std::string add(std::string_view text, std::string_view kind = folio::model::kParagraph) {
    std::string id = *mut.append_block_in(folio::model::Region::kBody, kind);
    if (!text.empty()) (void)mut.splice_text(id, 0, 0, text);
    return id;
  }
  std::string add_cell(std::string_view table, int64_t row, int64_t col) {
    std::string id = add("", folio::model::kCell);
    (void)mut.stage_attr(id, "table", std::string(table));
    (void)mut.stage_attr(id, "row", row);
    (void)mut.stage_attr(id, "col", col);
    return id;
  }

  std::vector<folio::model::Block> body() { return *folio::model::materialize(doc, model); }
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const auto& b : body()) out.push_back(b.text);
    return out;
  }
  std::vector<std::string> kinds() {
    std::vector<std::string> out;
    for (const auto& b : body()) out.push_back(b.kind);
    return out;
  }

  crdt::Document doc;
  folio::model::Model model;
  folio::model::IdGen ids;
  folio::model::DocMut mut;
};

}  // namespace word_processor::testing
