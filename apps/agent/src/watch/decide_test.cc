#include "apps/agent/src/decide/decide.h"

#include <gtest/gtest.h>

#include "apps/agent/src/testing/session_test_util.h"
#include "apps/agent/src/watch/watch.h"
#include "host/folio/test_util.h"

namespace vorn_agent {
namespace {

using namespace vorn_wire;
using testing::SessionFixture;

TEST(Decision, SummaryTextNamesWhoDecided) {
  struct Case {
    DecisionSummary summary;
    const char* text;
  } cases[] = {
      {{DecisionSummary::ByModel{"the table is above"}, {}, 0},
       "claude-opus-5: the table is above"},
      {{DecisionSummary::ByKeywords{NoPlanReason::no_api_key()}, {}, 0}, "no api key"},
      {{DecisionSummary::ByKeywords{NoPlanReason::switched_off()}, {}, 0}, "switched off"},
      {{DecisionSummary::ByKeywords{NoPlanReason::call_failed("the call timed out")}, {}, 0},
       "the call failed: the call timed out"},
      {{DecisionSummary::ByKeywords{NoPlanReason::unbound("NotExported(\"x#y\")")}, {}, 0},
       "answered NotExported(\"x#y\"), which the app does not export"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.summary.text(), c.text);
}

// Watch steps over a host's document, with the catalogue refresh out of the way.
class Watch : public SessionFixture {
 protected:
  void start(vorn::Duration settle = {}) {
    SessionConfig c = config();
    c.settle = settle;
    session_.emplace(join_with(c));
    session_->catalogue.last_refresh = clock_.now() + std::chrono::hours(1);
    at_broker();
  }
  bool step() {
    auto handled = watch_step(*session_, watch_, std::chrono::milliseconds(100));
    EXPECT_TRUE(handled.ok()) << handled.error().chain();
    return handled.ok() && *handled;
  }
  void send_whole() { deliver_mutation(MutationKind::kOwnRoute, host_.doc.save()); }
  void send_changes() { deliver_mutation(MutationKind::kOtherRoute, host_.doc.save_incremental()); }

  folio::testing::Fixture host_;
  std::optional<RoomSession> session_;
  WatchState watch_;
};

TEST_F(Watch, ASettledInstructionIsDecidedAndLoggedOnce) {
  start();
  host_.add("Notes");
  const std::string block = host_.add("  Claude:  Make me a SANDWICH ");
  send_whole();
  EXPECT_TRUE(step());
  EXPECT_TRUE(logged("INFO vorn_agent::session: switched off block=" + block +
                     " asked=make me a sandwich steps=1 offers=0 decided_by=keywords live=false"))
      << log();
  ASSERT_TRUE(watch_.last_decision.has_value());
  EXPECT_FALSE(watch_.last_decision->by_model());
  EXPECT_TRUE(watch_.instructions.is_handled(block));
  // Nothing here makes sandwiches: the reply replaces the instruction and goes to the room.
  auto text = folio::model::block_text(session_->replicas.document->doc,
                                       *session_->replicas.document_model, block);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->rfind("Claude: I can't \"", 0), 0u) << *text;
  EXPECT_NE(text->find("so I haven't done any of it."), std::string::npos) << *text;
  size_t updates = 0;
  for (auto& m : at_broker()) updates += std::holds_alternative<DocumentUpdate>(m);
  EXPECT_GE(updates, 1u);
  EXPECT_FALSE(watch_.execution.current_run.has_value());  // closed

  // Rewriting the handled paragraph into a new instruction does not act again.
  ASSERT_TRUE(host_.mut.splice_text(block, 0, 100, "Claude: something else").ok());
  send_changes();
  EXPECT_FALSE(step());
}

// One run at a time, in document order; after each run the agent looks again at once,
// passing over what it handled, also a reply a person has since made theirs.
TEST_F(Watch, InstructionsAreTakenInDocumentOrderPassingOverHandledOnes) {
  start();
  const std::string first = host_.add("Claude: one");
  const std::string second = host_.add("Claude: two");
  const std::string third = host_.add("Claude: three");
  const std::string fourth = host_.add("Claude: four");
  send_whole();
  EXPECT_TRUE(step());
  EXPECT_TRUE(watch_.instructions.is_handled(first));
  EXPECT_FALSE(watch_.instructions.is_handled(second));
  EXPECT_TRUE(step());  // no change needed
  EXPECT_TRUE(watch_.instructions.is_handled(second));
  // Someone types into the second's reply: theirs again, yet handled, and passed over.
  ASSERT_TRUE(host_.mut.splice_text(second, 11, 0, " now").ok());
  send_changes();
  EXPECT_TRUE(step());
  EXPECT_TRUE(watch_.instructions.is_handled(third));
  EXPECT_TRUE(step());
  EXPECT_TRUE(watch_.instructions.is_handled(fourth));
  EXPECT_FALSE(step());
}

TEST_F(Watch, AnInstructionIsActedOnOnceUnchangedForTheSettleTimeWithoutAnotherChange) {
  start(vorn::Duration::from_millis(500));
  const std::string block = host_.add("Claude: go");
  send_whole();
  const auto seen = clock_.now();
  EXPECT_FALSE(step());  // first sight: pending
  clock_.advance(std::chrono::milliseconds(300));
  host_.add("typing elsewhere");
  send_changes();
  EXPECT_FALSE(step());  // a check of the unchanged paragraph does not restart its wait
  while (clock_.now() - seen < std::chrono::milliseconds(500)) EXPECT_FALSE(step());
  EXPECT_EQ(clock_.now() - seen, std::chrono::milliseconds(500));
  EXPECT_TRUE(step());  // a quiet document: the watch step's own wake-up
  EXPECT_TRUE(watch_.instructions.is_handled(block));
}

TEST_F(Watch, AChangeRefreshesTheCatalogueFirst) {
  start();
  session_->catalogue.last_refresh.reset();
  host_.add("just text");
  send_whole();
  deliver(CatalogueAnswer{1, CataloguePage{}});
  EXPECT_FALSE(step());
  EXPECT_EQ(session_->catalogue.last_refresh, clock_.now());
}

}  // namespace
}  // namespace vorn_agent
