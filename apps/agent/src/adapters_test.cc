/*
 * Exercises the application table, the registry and the paragraph context through their public
 * functions, using small documents built in each test. Rows are identified by address, so a lookup
 * must return the table's own element and not an equal copy.
 */
#include "apps/agent/src/adapters.h"

#include <gtest/gtest.h>

#include "apps/photos/src/doc.h"
#include "apps/word-processor/src/test_doc.h"

namespace vorn_agent {
namespace {

// The order is pinned because the other tests reach rows by index: 0 is the word processor, 1 chat
// and 2 photos.
TEST(AdapterTable, HasTheThreeApplicationsInOrder) {
  auto table = adapter_table();
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[0].id, "so.vorn.word-processor");
  EXPECT_EQ(table[0].display_name, "the word processor");
  EXPECT_TRUE(table[0].claims_last);
  EXPECT_EQ(table[1].short_name, "chat");
  EXPECT_EQ(table[1].display_name, "the conversation");
  EXPECT_FALSE(table[1].claims_last);
  EXPECT_EQ(table[2].short_name, "photos");
  EXPECT_EQ(table[2].display_name, "the photo editor");
  EXPECT_EQ(adapter_by_short_name("photos"), &table[2]);
  EXPECT_EQ(adapter_by_short_name("notes"), nullptr);
}

TEST(AdapterTable, OnlyTheWordProcessorClaimsAWordProcessorDocument) {
  word_processor::testing::TestDoc doc;
  EXPECT_EQ(adapter_for(doc.doc), &adapter_table()[0]);
  EXPECT_FALSE(adapter_table()[1].claims(doc.doc));
  EXPECT_FALSE(adapter_table()[2].claims(doc.doc));
  // Being asked last does not make the word processor a fallback: a document no row claims gives a
  // null adapter.
  crdt::Document empty;
  EXPECT_EQ(adapter_for(empty), nullptr);
}

TEST(AdapterTable, RegistryDecodesWordProcessorActions) {
  auto registry = build_registry();
  ASSERT_TRUE(registry.ok());
  EXPECT_TRUE(registry->handles("word-processor.action"));
  // Sharing the "word-processor." prefix is not enough; the name as a whole has to be registered.
  EXPECT_FALSE(registry->handles("word-processor.operation"));
  EXPECT_TRUE(registry->handles("photos.action"));
}

TEST(AdapterTable, ThePhotosRowClaimsAndExportsAPhotoLibrary) {
  crdt::Document doc;
  photos::write_edits(doc, photos::Edits{});
  EXPECT_EQ(adapter_for(doc), &adapter_table()[2]);
  auto resources = adapter_table()[2].resources(DecisionContext::for_paragraph(std::nullopt), doc);
  ASSERT_EQ(resources.size(), 1u);
  EXPECT_EQ(resources[0].id(), "photos.library");
}

TEST(DecisionContext, NamesTheParagraphOrNothing) {
  auto with = DecisionContext::for_paragraph("p1");
  EXPECT_EQ(with.block_ids, std::vector<std::string>{"p1"});
  EXPECT_EQ(with.focus_resource_id, "p1");
  EXPECT_FALSE(with.selection);
  EXPECT_EQ(with.caret_offset, 0u);
  EXPECT_EQ(with.region, word_processor::Region::kBody);
  // Without a paragraph both the block list and the focus stay unset, so the two fields agree in
  // either case.
  auto without = DecisionContext::for_paragraph(std::nullopt);
  EXPECT_TRUE(without.block_ids.empty());
  EXPECT_FALSE(without.focus_resource_id);
}

}  // namespace
}  // namespace vorn_agent
