/*
 * Runs refresh_broker_catalogue against scripted answers: a test queues the action host's pages
 * first, so the refresh finds them waiting, then checks the requests sent, the session's catalogue
 * and the log. Request numbers come from the link's counter, which starts at 1 and runs on across
 * the refreshes of one test, so a queued page has to carry the seq of the request it is meant to
 * answer. Time comes from the fixture's clock, which the tests read and advance by hand.
 */
#include "apps/agent/src/room/catalogue_refresh.h"

#include <gtest/gtest.h>

#include "apps/agent/src/testing/session_test_util.h"
#include "host/actions/record_json.h"
#include "host/folio/test_util.h"

namespace vorn_agent {
namespace {

using namespace vorn_wire;
using testing::SessionFixture;

// The record inside the JSON repeats the outer resource id and action key, so the result is well
// formed until a test overwrites record_json.
PublishedAction published(const std::string& resource_id) {
  vorn_actions::door::SurveyRecord record;
  record.resource_id = resource_id;
  record.action_key = "rename";
  record.resource_kind = "notes.page";
  record.resource_label = "Page";
  record.action_label = "Rename page";
  return {"7", "notes", resource_id, "rename", vorn_actions::door::record_to_json(record).dump()};
}

// The last flag follows from the cursor: a page given "c1" has more to come, one given nullopt
// ends the catalogue.
CatalogueAnswer page(uint64_t seq, std::vector<PublishedAction> actions,
                     std::optional<std::string> cursor, bool restart = false) {
  const bool last = !cursor.has_value();
  return {seq, CataloguePage{std::move(actions), std::move(cursor), last, restart}};
}

class Refresh : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    session_.emplace(join_with(config()));
    // Takes away what joining sent, so that requests() later sees what the refresh sent and
    // nothing older.
    at_broker();
  }
  // Empties the broker's inbox as it reads, dropping messages of other kinds; a second call
  // returns newer requests only.
  std::vector<CatalogueRequest> requests() {
    std::vector<CatalogueRequest> out;
    for (auto& m : at_broker()) {
      if (auto* r = std::get_if<CatalogueRequest>(&m)) out.push_back(*r);
    }
    return out;
  }
  std::vector<std::string> catalogue_ids() const {
    std::vector<std::string> out;
    for (const auto& p : session_->catalogue.records) out.push_back(p.record.resource_id);
    return out;
  }

  // Empty until SetUp, because joining needs the fixture to be set up first.
  std::optional<RoomSession> session_;
};

TEST_F(Refresh, FollowsCursorsAndStartsOverOnARestart) {
  deliver(page(1, {published("notes.page:1")}, "c1"));
  // This page is marked both last and restart, and restart has to win: notes.page:1 from the first
  // page and notes.page:9 from this one are dropped, and request 3 goes out without a cursor. Had
  // the last flag won, the refresh would have ended here.
  deliver(page(2, {published("notes.page:9")}, std::nullopt, /*restart=*/true));
  deliver(page(3, {published("notes.page:1")}, "c2"));
  deliver(page(4, {published("notes.page:2")}, std::nullopt));
  ASSERT_TRUE(refresh_broker_catalogue(*session_).ok());

  EXPECT_EQ(requests(), (std::vector<CatalogueRequest>{
                            {1, std::nullopt}, {2, "c1"}, {3, std::nullopt}, {4, "c2"}}));
  EXPECT_EQ(catalogue_ids(), (std::vector<std::string>{"notes.page:1", "notes.page:2"}));
  EXPECT_EQ(session_->catalogue.records[0].provider_key, "7");
  EXPECT_EQ(session_->catalogue.last_refresh, clock_.now());
  EXPECT_TRUE(logged("DEBUG vorn_agent::session: fetched the action catalogue actions=2"));
}

TEST_F(Refresh, AppliesMutationsMeanwhileAndPutsOtherEventsBack) {
  folio::testing::Fixture host;
  host.add("hello");
  deliver(Presence{"peer", RoomLocation{kRoom}, Idle{}});
  // Its seq of 99 cannot match request 1, so it must go back in the queue and not be taken as an
  // empty catalogue.
  deliver(page(99, {}, std::nullopt));  // an answer to someone else's request
  deliver_mutation(MutationKind::kOwnRoute, host.doc.save());
  deliver(page(1, {}, std::nullopt));
  ASSERT_TRUE(refresh_broker_catalogue(*session_).ok());

  EXPECT_NE(session_->replicas.document(), nullptr);
  // A wait of zero is enough because both events were put back; they must come out in their order
  // of arrival, Presence before the answer with seq 99.
  auto first = session_->link.wire.next_event(std::chrono::milliseconds(0));
  auto second = session_->link.wire.next_event(std::chrono::milliseconds(0));
  ASSERT_TRUE(first.ok() && first->has_value() && second.ok() && second->has_value());
  EXPECT_NE((*first)->get<Presence>(), nullptr);
  EXPECT_EQ((*second)->get<CatalogueAnswer>()->seq, 99u);
}

TEST_F(Refresh, RefusalSilenceAndBadRecordsKeepTheAgentGoing) {
  deliver(page(1, {published("notes.page:1")}, std::nullopt));
  ASSERT_TRUE(refresh_broker_catalogue(*session_).ok());
  const auto fetched = session_->catalogue.last_refresh;

  deliver(CatalogueAnswer{2, CatalogueRefusal{"no catalogue for you"}});
  ASSERT_TRUE(refresh_broker_catalogue(*session_).ok());
  EXPECT_TRUE(
      logged("WARN vorn_agent::session: the action host refused the catalogue "
             "error=no catalogue for you"));

  // The unanswered request still uses up seq 3, which is why the next page below is numbered 4.
  const auto before = clock_.now();
  ASSERT_TRUE(refresh_broker_catalogue(*session_).ok());  // nobody answers seq 3
  EXPECT_GE(clock_.now() - before, kCataloguePageWait);
  EXPECT_TRUE(
      logged("WARN vorn_agent::session: the action host did not answer the catalogue request"));
  EXPECT_EQ(catalogue_ids(), std::vector<std::string>{"notes.page:1"});
  // An unchanged time shows that a failed refresh does not count as a fetch, so it does not put
  // off the next one.
  EXPECT_EQ(session_->catalogue.last_refresh, fetched);

  PublishedAction broken = published("notes.page:2");
  // This text is valid JSON with a number where the id should be a string, while the next record
  // fails already at parsing. Both are left out singly: the rest of the page still replaces the
  // old catalogue, so notes.page:1 is gone and notes.page:4 remains.
  broken.record_json = "{\"resource_id\": 5}";
  PublishedAction not_json = published("notes.page:3");
  not_json.record_json = "{";
  deliver(page(4, {broken, not_json, published("notes.page:4")}, std::nullopt));
  ASSERT_TRUE(refresh_broker_catalogue(*session_).ok());
  EXPECT_EQ(catalogue_ids(), std::vector<std::string>{"notes.page:4"});
  EXPECT_TRUE(
      logged("WARN vorn_agent::session: left out a published action whose record does "
             "not read resource=notes.page:3 action=rename error=the record is not JSON"));
}

TEST_F(Refresh, ACatalogueThatDoesNotEndWithinTheLimitsIsNotTaken) {
  // At most 4 pages and 3 actions.
  const CatalogueLimits limits{4, 3};
  for (uint64_t seq = 1; seq <= 4; ++seq) {
    // Pages 2 and 4 restart. If a restart reset the page count this would go on asking; since it
    // does not, the refresh gives up after four requests and the next one begins at seq 5.
    deliver(page(seq, {}, "again", /*restart=*/seq % 2 == 0));  // restarts forever
  }
  ASSERT_TRUE(refresh_broker_catalogue(*session_, limits).ok());
  deliver(page(5, {published("notes.page:1"), published("notes.page:2")}, "more"));
  // Two pages are within the page limit, but 2 + 2 = 4 actions exceed 3, so even the complete
  // catalogue is refused whole and not cut short.
  deliver(page(6, {published("notes.page:3"), published("notes.page:4")}, std::nullopt));
  ASSERT_TRUE(refresh_broker_catalogue(*session_, limits).ok());  // too many actions
  EXPECT_FALSE(session_->catalogue.last_refresh.has_value());
  EXPECT_TRUE(session_->catalogue.records.empty());
  EXPECT_TRUE(
      logged("WARN vorn_agent::session: the action host's catalogue is too long to take; "
             "kept the last one pages=4 actions=3"));
}

TEST_F(Refresh, IsDueWhenNeverFetchedOrASecondOld) {
  EXPECT_TRUE(catalogue_refresh_due(session_->catalogue, clock_.now()));
  session_->catalogue.last_refresh = clock_.now();
  // The bound is inclusive: 999 ms is too early, 1000 ms is due.
  clock_.advance(std::chrono::milliseconds(999));
  EXPECT_FALSE(catalogue_refresh_due(session_->catalogue, clock_.now()));
  clock_.advance(std::chrono::milliseconds(1));
  EXPECT_TRUE(catalogue_refresh_due(session_->catalogue, clock_.now()));
}

}  // namespace
}  // namespace vorn_agent
