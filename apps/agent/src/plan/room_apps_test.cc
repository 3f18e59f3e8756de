/*
 * Runs the word processor's own adapter over a small document, so that the survey, the gathered
 * facts, a discovery tool and the keyword planner are tested on a real catalogue and not on
 * hand-built entries. The fixture prepares the document, context, catalogue and RoomApps in that
 * order, as each later one needs the earlier, and the tests only read them.
 */
#include "apps/agent/src/plan/room_apps.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/agent/src/plan/keywords.h"
#include "apps/agent/src/plan/tools.h"
#include "apps/word-processor/src/test_doc.h"

namespace vorn_agent {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace fm = folio::model;

vorn_ui::permissions::PermissionContext invited() {
  return vorn_ui::permissions::PermissionContext::from_capabilities(
      {{"agent", "Claude"}}, {{"so.vorn.word-processor", "Claude", "invited"}});
}

// A short document with bullets and a table, as people write them.
struct RoomFixture : ::testing::Test {
  RoomFixture() {
    d.add("Team");
    d.add("Ana: Owner", fm::kListItem);
    d.add("Bo: Editor", fm::kListItem);
    // Four cells make a two by two table under the id t1, which the keyword test later looks for
    // in the operation id.
    for (int r = 0; r < 2; ++r) {
      for (int c = 0; c < 2; ++c) d.add_cell("t1", r, c);
    }
    instruction = d.add("claude: add a row to the table");
    wp = adapter_for(d.doc);
    context = DecisionContext::for_paragraph(instruction);
    // The survey and the gathering below take the same pair and the same context, so the
    // operations and the facts describe one state of the document.
    catalogue = survey_catalogue({{wp, &d.doc}}, context, invited());
    apps = gather_room_apps({{wp, &d.doc}}, context);
  }
  word_processor::testing::TestDoc d;
  std::string instruction;
  const AppAdapter* wp = nullptr;
  DecisionContext context = DecisionContext::for_paragraph(std::nullopt);
  std::vector<CatalogueEntry> catalogue;
  RoomApps apps;
};

TEST_F(RoomFixture, GathersTheTableAndThePairedApplications) {
  ASSERT_NE(wp, nullptr);
  std::vector<std::string> known;
  for (const auto& app : apps.known_apps) known.push_back(app.short_name);
  // ElementsAre checks order as well as content, so a new or moved row in the adapter table has to
  // be reflected here.
  EXPECT_THAT(known, ElementsAre("word-processor", "chat", "photos"));
  EXPECT_THAT(apps.paired_apps, ElementsAre("word-processor"));
  ASSERT_FALSE(apps.facts.records().empty());
  EXPECT_EQ(apps.facts.records().front().id, "word-processor.document");

  auto returned = initial_returned_ids();
  auto answer = run_tool("list_applications", Json::object(), RoomView{catalogue, apps}, returned);
  EXPECT_THAT(answer, HasSubstr("the word processor (word-processor) \u2014 open, exporting "));
  // Chat is in the adapter table but was not paired, so it is still listed, as not open and with 0
  // operations.
  EXPECT_THAT(answer, HasSubstr("the conversation (chat) \u2014 not open, exporting 0 operations"));
}

TEST_F(RoomFixture, KeywordsFindAnOperationInTheRealCatalogue) {
  ASSERT_FALSE(catalogue.empty());
  auto steps = keyword_plan("add a row to the table", catalogue);
  ASSERT_EQ(steps.size(), 1u);
  ASSERT_TRUE(steps[0].step.action()) << steps[0].step.pending()->text;
  EXPECT_THAT(steps[0].step.action()->operation, HasSubstr("word-processor.table:t1#"));
}

}  // namespace
}  // namespace vorn_agent
