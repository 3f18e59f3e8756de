/*
 * Runs first_instruction and the plain find_instruction over the same blocks and names and
 * requires the same match, index and text from both, so the faster search cannot drift from the
 * recognition rule.
 */
#include "apps/agent/src/instructions/search.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/folio/genesis.h"

namespace vorn_agent {
namespace {

TEST(FirstInstruction, FindsWhatTheRecognitionRuleFindsInLongParagraphs) {
  // Long enough that a search reading only a paragraph's opening differs in its work from one
  // lower-casing it whole.
  const std::string tail(5000, 'x');
  const std::vector<std::pair<std::string, std::string>> docs[] = {
      {{"paragraph", "  CLAUDE:  Long " + tail}},
      {{"paragraph", "Claude " + tail}, {"heading", "Claude: no"}, {"paragraph", "claude: yes"}},
      {{"paragraph", std::string(300, ' ') + "Claude:" + tail}},
      {{"paragraph", "\u03A3\u039F\u03A6\u0399\u0391\u03A3: hi " + tail}},
      {{"paragraph", "Claudette: " + tail}},
      {{"paragraph", "x " + tail}, {"paragraph", "\u212AAI: go"}},  // a Kelvin sign
  };
  auto doc = *folio::model::create_document(crdt::ActorId("alice"));
  auto model = *folio::model::open(doc);
  for (const auto& blocks : docs) {
    // The Greek name ends in a final sigma while the text has capitals, and the Kelvin sign
    // lower-cases to a plain k, so byte lengths can change with case.
    for (const std::string name : {"Claude", "\u03A3\u03BF\u03C6\u03B9\u03B1\u03C2", "Kai"}) {
      std::vector<folio::model::Block> list;
      // The blocks are built by hand and share one id; the index tells them apart.
      for (const auto& [kind, text] : blocks) list.push_back({"b", kind, text, {}, 0});
      folio::model::BlockList view(std::make_shared<const std::vector<folio::model::Block>>(list));
      auto want = find_instruction(list, name);
      auto got = first_instruction(doc, model, view, name);
      ASSERT_EQ(got.has_value(), want.has_value()) << blocks[0].second.substr(0, 40) << name;
      if (want) {
        EXPECT_EQ(got->index, want->index);
        EXPECT_EQ(got->instruction, want->instruction);
      }
    }
  }
}

}  // namespace
}  // namespace vorn_agent
