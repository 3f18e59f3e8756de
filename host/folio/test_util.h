// Shared fixture pieces for the folio tests.
#pragma once

#include <gtest/gtest.h>

#include "host/folio/doc_mut.h"
#include "host/folio/genesis.h"
#include "host/folio/model.h"

namespace folio::testing {

// A fresh word-processor document written by `actor`, with its model and id generator.
struct Fixture {
  explicit Fixture(std::string actor = "alice")
      : doc(*model::create_document(crdt::ActorId(actor))),
        model(*model::open(doc)),
        ids(model::seeded_id_gen(doc, model)),
        mut(doc, model, ids) {}

  // Appends a Body block holding `text` and returns its id.
  std::string add(std::string_view text, std::string_view kind = model::kParagraph) {
    auto id = mut.append_block_in(model::Region::kBody, kind);
    EXPECT_TRUE(id.ok()) << id.error().chain();
    if (!text.empty()) {
      EXPECT_TRUE(mut.splice_text(*id, 0, 0, text).ok());
    }
    return *id;
  }

  std::vector<std::string> texts(model::Region region = model::Region::kBody) {
    std::vector<std::string> out;
    std::vector<model::Block> blocks = *model::materialize_region(doc, model, region);
    for (const model::Block& b : blocks) {
      out.push_back(b.text);
    }
    return out;
  }

  crdt::Document doc;
  model::Model model;
  model::IdGen ids;
  model::DocMut mut;
};

}  // namespace folio::testing
