/*
 * Compares the whole first message with text built by hand, covering the block limit, the cut, the
 * trimming and an empty document.
 */
#include "apps/agent/src/model/first_message.h"

#include <gtest/gtest.h>

namespace vorn_agent {
namespace {

TEST(FirstMessage, ShowsTheFirstSixtyBlocksEachCutToTwoHundredCharacters) {
  std::vector<folio::model::Block> blocks;
  for (int i = 1; i <= 70; ++i) {
    blocks.push_back({"b" + std::to_string(i), "paragraph", "line " + std::to_string(i), {}, 0});
  }
  blocks[0] = {"b1", "list_item", "  \u00e9" + std::string(249, 'x') + "  ", {}, 0};
  // Exactly at the limit, so no ellipsis is added.
  blocks[1].text = std::string(200, 'y');
  const std::string text = first_message_text(
      "  turn the bullets into a table \n",
      folio::model::BlockList(std::make_shared<const std::vector<folio::model::Block>>(blocks)));

  std::string expected = "The shared document as it stands:\n\n1. list_item: \u00e9" +
                         std::string(199, 'x') + "\u2026\n2. paragraph: " + std::string(200, 'y') +
                         "\n";
  // Blocks 61 to 70 leave no trace, not even a note that something was left out.
  for (int i = 3; i <= 60; ++i) {
    expected += std::to_string(i) + ". paragraph: line " + std::to_string(i) + "\n";
  }
  expected += "\nThe instruction asks for:\n\nturn the bullets into a table\n";
  EXPECT_EQ(text, expected);
}

TEST(FirstMessage, AnEmptyDocumentStillCarriesTheInstruction) {
  EXPECT_EQ(first_message_text("x", {}),
            "The shared document as it stands:\n\n\nThe instruction asks for:\n\nx\n");
}

}  // namespace
}  // namespace vorn_agent
