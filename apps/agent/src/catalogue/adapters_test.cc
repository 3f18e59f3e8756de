/*
 * Checks the application table, the memo of built resource trees and the contexts for a paragraph
 * or an instruction, against small documents built in memory. The table tests match a document to
 * its row through adapter_for and then call that row's own functions, so they also depend on the
 * application libraries. The memo test relies on the order of its writes, since what is kept or
 * rebuilt follows from the revision and change count at each call.
 */
#include "apps/agent/src/catalogue/adapters.h"

#include <gtest/gtest.h>

#include "apps/chat/src/test_doc.h"
#include "apps/photos/src/doc.h"
#include "apps/word-processor/src/test_doc.h"

namespace vorn_agent {
namespace {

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

// A document without content belongs to no row: being asked last does not make the word processor
// a fallback.
TEST(AdapterTable, OnlyTheWordProcessorClaimsAWordProcessorDocument) {
  word_processor::testing::TestDoc doc;
  EXPECT_EQ(adapter_for(doc.doc), &adapter_table()[0]);
  EXPECT_FALSE(adapter_table()[1].claims(doc.doc));
  EXPECT_FALSE(adapter_table()[2].claims(doc.doc));
  crdt::Document empty;
  EXPECT_EQ(adapter_for(empty), nullptr);
}

// The document is claimed before it has a workspace, so being claimed and exporting resources are
// separate conditions.
TEST(AdapterTable, TheChatRowClaimsAndSurveysAChatDocument) {
  chat::testing::ChatDoc doc;
  EXPECT_EQ(adapter_for(doc.doc), &adapter_table()[1]);
  const AppAdapter& row = adapter_table()[1];
  auto context = DecisionContext::for_paragraph(std::nullopt);
  EXPECT_TRUE(row.resources(context, doc.doc).empty());  // no workspace: not open
  doc.workspace("w", "Team");
  doc.channel("c", "w", "general");
  EXPECT_EQ(row.resources(context, doc.doc).size(), 2u);
  EXPECT_FALSE(row.denoted_content(context, doc.doc));
}

// Every resource of the trees, children included.
size_t count(const std::vector<vorn_actions::Resource>& trees) {
  size_t n = 0;
  // The callback's result is the new count, which is never zero here, so walk receives a true
  // value at each resource.
  vorn_actions::resource::walk(trees, [&](const vorn_actions::Resource&) { return ++n; });
  return n;
}

// The tree grows from 0 to 3 resources with a workspace and one channel; each later channel adds
// one.
TEST(ResourceMemo, RebuildsWhenTheReplicaChangesAndCarriesOverOnlyFromTheStateItWasBuiltAt) {
  chat::testing::ChatDoc doc;
  const AppAdapter& row = adapter_table()[1];
  const auto context = DecisionContext::for_paragraph(std::nullopt);
  ResourceMemo memo;
  EXPECT_EQ(count(memo.get(row, context, doc.doc)), 0u);
  doc.workspace("w", "Team");
  doc.channel("c", "w", "general");
  EXPECT_EQ(count(memo.get(row, context, doc.doc)), 3u);

  // A write its caller declares out of the tree keeps what was built.
  uint64_t revision = doc.doc.revision();
  // Both numbers are taken before the write, because carry_over compares them with those the memo
  // was built at.
  size_t changes = doc.doc.change_count();
  doc.channel("d", "w", "random");
  memo.carry_over(doc.doc, revision, changes);
  EXPECT_EQ(count(memo.get(row, context, doc.doc)), 3u);

  // From a state the tree was not built at, nothing carries over.
  doc.channel("e", "w", "news");
  // The memo has already moved on to the state after "d", so the older numbers no longer match and
  // this call does nothing. The next get rebuilds, and its 5 counts both "d" and "e".
  memo.carry_over(doc.doc, revision, changes);
  EXPECT_EQ(count(memo.get(row, context, doc.doc)), 5u);
}

TEST(AdapterTable, RegistryDecodesWordProcessorAndChatActions) {
  auto registry = build_registry();
  ASSERT_TRUE(registry.ok());
  EXPECT_TRUE(registry->handles("word-processor.action"));
  EXPECT_TRUE(registry->handles("chat.action"));
  EXPECT_FALSE(registry->handles("chat.operation"));
  EXPECT_FALSE(registry->handles("word-processor.operation"));
  EXPECT_TRUE(registry->handles("photos.action"));
}

// Writing default edits is enough for the photos row to claim the document.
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
  auto without = DecisionContext::for_paragraph(std::nullopt);
  EXPECT_TRUE(without.block_ids.empty());
  EXPECT_FALSE(without.focus_resource_id);
}

TEST(DecisionContext, AnInstructionPutsTheCaretAtTheEndOfItsText) {
  // The last field of a block is its character count, which is where the caret comes from.
  // "Claude: café" has 12 characters, although its last letter takes two bytes in UTF-8.
  folio::model::BlockList blocks(
      std::make_shared<const std::vector<folio::model::Block>>(std::vector<folio::model::Block>{
          {"t", "cell", "x", {}, 1}, {"p", "paragraph", "Claude: caf\u00e9", {}, 12}}));
  auto context = DecisionContext::for_instruction(blocks, "p");
  EXPECT_EQ(context.focus_resource_id, "p");
  EXPECT_EQ(context.block_ids, std::vector<std::string>{"p"});
  EXPECT_EQ(context.caret_offset, 12u);
  // An id that is not in the list still becomes the focus; only the caret falls back to 0.
  EXPECT_EQ(DecisionContext::for_instruction(blocks, "gone").caret_offset, 0u);
}

}  // namespace
}  // namespace vorn_agent
