/*
 * Feeds the router messages from several simulated connections in one room and checks who receives
 * what, who is refused and who is dropped. Each test adds its participants, sends as one of them,
 * and then reads the other connections by message kind. The assertions count on a read taking out
 * what it returns: the same connection is read again after a later step and must show just the new
 * messages. Sizes and counts come from the shared limits, but some expected page counts are
 * literal numbers and hold only for a range of limit values.
 */
#include "tools/broker/router.h"

#include <gtest/gtest.h>

#include "host/wire/codec.h"
#include "tools/broker/room_fixture.h"

namespace vorn_broker {
namespace {

using namespace vorn_wire;
using testing::kRoom;
using testing::RoomFixture;

// All three routes lie in kRoom, so their holders hear each other although they joined different
// routes. kWpFile differs from kWp in its last part alone, which is enough to make it another
// document under the one-writer rule.
const Route kWp{"so.vorn.word-processor", kRoom, std::nullopt};
const Route kWpFile{"so.vorn.word-processor", kRoom, std::string("file:/a")};
const Route kChat{"so.vorn.chat", kRoom, std::nullopt};

// Covers who hears a document message and how it is labelled. The participant in other-room must
// stay silent throughout, since it shares the chat app id but not the room.
TEST_F(RoomFixture, SnapshotsAndUpdatesReachTheRightParticipantsAsTheRightMutation) {
  ConnId agent = add("Claude", kWp, "agent");
  ConnId wp = add("wp", kWp);
  ConnId chat = add("chat", kChat);
  ConnId elsewhere = add("x", Route{"so.vorn.chat", "other-room", std::nullopt});

  send(chat, DocumentSnapshot{std::nullopt, {1}});  // announced to the room
  for (ConnId c : {agent, wp}) {
    auto got = received<DocumentMutation>(c);
    ASSERT_EQ(got.size(), 1u);
    // The kind describes the sender's relation to the route, not the receiver's: agent and wp are
    // on kWp, yet see kOwnRoute because chat wrote to the route it joined itself.
    EXPECT_EQ(got[0].kind, MutationKind::kOwnRoute);
    EXPECT_EQ(got[0].route, kChat);
    EXPECT_EQ(got[0].sender, "chat");
  }
  EXPECT_TRUE(received<DocumentMutation>(chat).empty());
  EXPECT_TRUE(received<DocumentMutation>(elsewhere).empty());

  send(wp, DocumentSnapshot{kWp, {2}});  // to one route: only those joined on it
  // Both agent and wp are joined on kWp, but the sender is left out, so the agent alone gets it.
  EXPECT_EQ(received<DocumentMutation>(agent).size(), 1u);
  EXPECT_TRUE(received<DocumentMutation>(chat).empty());

  send(agent, DocumentUpdate{kChat, {3}});  // updates go to everyone, other-route
  for (ConnId c : {wp, chat}) {
    auto got = received<DocumentMutation>(c);
    ASSERT_EQ(got.size(), 1u);
    // The agent joined kWp and writes to kChat, so even chat, which is on that very route, sees
    // kOtherRoute.
    EXPECT_EQ(got[0].kind, MutationKind::kOtherRoute);
    EXPECT_EQ(got[0].route, kChat);
  }
  send(agent, DocumentUpdate{std::nullopt, {4}});
  // An update that names no route is given the one its sender joined, here kWp.
  EXPECT_EQ(received<DocumentMutation>(wp).at(0).route, kWp);
}

// Both halves check that the router fills in who is speaking: the requester's route and id go into
// the snapshot request, and a presence carries the id from the sender's hello whatever the message
// claims.
TEST_F(RoomFixture, DocumentRequestBecomesSnapshotRequestsAndPresenceIsStamped) {
  ConnId agent = add("Claude", kWpFile, "agent");
  ConnId wp = add("wp", kWp);
  send(agent, DocumentRequest{});
  auto asks = received<SnapshotRequest>(wp);
  ASSERT_EQ(asks.size(), 1u);
  // The request itself was empty. The file comes from the agent's joined route kWpFile, although
  // wp, which is asked, joined kWp without a file.
  EXPECT_EQ(asks[0], (SnapshotRequest{kWp.app_id, std::string("file:/a"), "Claude"}));

  send(agent, Presence{"spoofed", RoomLocation{kRoom}, Idle{}});
  auto seen = received<Presence>(wp);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].participant_id, "Claude");
  EXPECT_TRUE(received<Presence>(agent).empty());
}

// One writer per actor: a second participant of one id, or a second agent of one name
// in any capitals, is refused the document the first holds, and reaches no one.
TEST_F(RoomFixture, ASecondWriterOfOneNameIsRefusedTheDocument) {
  const ConnId claude = add("Claude", kWp, "agent");
  const ConnId wp = add("wp", kWp);
  // The refusal quotes the holder's spelling, so "claude" and "CLAUDE" are both told about Claude.
  // An equal id is refused whatever the kind; a match that ignores capitals counts only between
  // agents.
  struct Case {
    const char* id;
    const char* kind;
    Route route;
    std::optional<std::string> refusal;
  } cases[] = {
      {"Claude", "agent", kWp, "a participant named Claude is already in this room"},
      {"claude", "agent", kWp, "a participant named Claude is already in this room"},
      {"CLAUDE", "agent", kWp, "a participant named Claude is already in this room"},
      {"wp", "app", kWp, "a participant named wp is already in this room"},
      {"Claude", "app", kWp, "a participant named Claude is already in this room"},
      {"claude", "app", kWp, std::nullopt},        // not an agent: another actor id
      {"Claude", "agent", kWpFile, std::nullopt},  // another document of the room
      {"Claude", "agent", kChat, std::nullopt},
  };
  for (const Case& c : cases) {
    const ConnId conn = add(c.id, c.route, c.kind, /*keep_join=*/true);
    auto refusals = received<Refusal>(conn);
    if (!c.refusal) {
      EXPECT_TRUE(refusals.empty()) << c.id << " " << c.kind;
      leave(conn);
      continue;
    }
    ASSERT_EQ(refusals.size(), 1u) << c.id << " " << c.kind;
    EXPECT_EQ(refusals[0], (Refusal{"join", *c.refusal}));
    // A refused participant stays connected but has no room, so neither its update nor its request
    // may reach the two who are in it.
    send(conn, DocumentUpdate{std::nullopt, {1}});
    send(conn, DocumentRequest{});
    EXPECT_TRUE(inbox_[claude].empty() && inbox_[wp].empty()) << c.id << " " << c.kind;
    leave(conn);
  }
  // Claude and wp: the refused never became members, and the accepted ones have left.
  EXPECT_EQ(router_.room_members(claude).size(), 2u);
  // Once the first has left, the name is free again.
  leave(claude);
  const ConnId again = add("claude", kWp, "agent", /*keep_join=*/true);
  EXPECT_TRUE(received<Refusal>(again).empty());
  EXPECT_EQ(router_.room_members(again).size(), 2u);
}

// Each connection breaks one rule: a request before hello, an empty id, an id one byte too long,
// and a room id one byte too long in the join. They are set up by hand because each must send its
// own first message.
TEST_F(RoomFixture, ProtocolViolationsDropTheSender) {
  ConnId rude = next_++;
  router_.connected(rude);
  send(rude, DocumentRequest{});
  ConnId nameless = next_++;
  router_.connected(nameless);
  send(nameless, Hello{kProtocolVersion, "", "app", kWp, std::nullopt});
  ConnId long_name = next_++;
  router_.connected(long_name);
  send(long_name, Hello{kProtocolVersion, std::string(limits::kMaxNameBytes + 1, 'x'), "app", kWp,
                        std::nullopt});
  ConnId long_room = next_++;
  router_.connected(long_room);
  send(long_room, Hello{kProtocolVersion, "r", "app", kWp, std::nullopt});
  send(long_room, Join{Route{"a", std::string(limits::kMaxNameBytes + 1, '0'), std::nullopt}});
  // The drops are compared in the order the offences were sent, so a new case has to be added at
  // the matching place.
  EXPECT_EQ(dropped_, (std::vector<ConnId>{rude, nameless, long_name, long_room}));
  // A rejected hello must not leave the connection marked as greeted.
  EXPECT_FALSE(router_.greeted(long_name));
}

TEST_F(RoomFixture, WhatWouldReachItsReceiversOverTheFrameLimitIsRefusedToItsSender) {
  ConnId writer = add("writer", kWp);
  ConnId reader = add("reader", kWp);
  // Fits as the sender's update, not once route and sender are added.
  send(writer, DocumentUpdate{std::nullopt, Bytes(limits::kMaxFrameBytes - 40, 1)});
  EXPECT_TRUE(received<DocumentMutation>(reader).empty());
  auto refusals = received<Refusal>(writer);
  ASSERT_EQ(refusals.size(), 1u);
  // The refusal names the kind the receivers would have got, not the update that was sent, because
  // it is the outgoing frame that is too long.
  EXPECT_EQ(refusals[0].kind, "documentMutation");
  EXPECT_NE(refusals[0].reason.find("frame limit"), std::string::npos);
  EXPECT_TRUE(dropped_.empty());
  // The writer stays in the room.
  send(writer, DocumentUpdate{std::nullopt, Bytes(10, 1)});
  EXPECT_EQ(received<DocumentMutation>(reader).size(), 1u);
}

// Resource ids run from prefix0 up to the count less one, so tests can read publication order from
// them. The key "ignored" is a placeholder that the router must replace with the provider's own.
PublishActions actions(int count, const std::string& prefix) {
  PublishActions out;
  for (int i = 0; i < count; ++i) {
    out.actions.push_back({"ignored", "photos", prefix + std::to_string(i), "rename", "{}"});
  }
  return out;
}

// Follows cursors until the last page, then changes the catalogue between two pages. p1's 70
// actions precede p2's 50, so index 70 of the joined pages is b0.
TEST_F(RoomFixture, CatalogueIsServedInPagesInPublicationOrder) {
  ConnId agent = add("Claude", kWp, "agent");
  ConnId p1 = add("p1", kChat, "provider");
  ConnId p2 = add("p2", kChat, "provider");
  send(p1, actions(70, "a"));
  send(p2, actions(50, "b"));

  std::vector<PublishedAction> all;
  std::optional<std::string> cursor;
  int pages = 0;
  for (uint64_t seq = 1;; ++seq) {
    send(agent, CatalogueRequest{seq, cursor});
    auto answer = received<CatalogueAnswer>(agent).at(0);
    EXPECT_EQ(answer.seq, seq);
    auto& page = std::get<CataloguePage>(answer.answer);
    EXPECT_LE(page.actions.size(), limits::kCataloguePageSize);
    all.insert(all.end(), page.actions.begin(), page.actions.end());
    ++pages;
    if (page.last_page) break;
    cursor = page.cursor;
  }
  // With full pages before the last, 120 actions make three pages only for a page size of 40 to
  // 59; changing the limit beyond that means changing this number.
  EXPECT_EQ(pages, 3);
  ASSERT_EQ(all.size(), 120u);
  EXPECT_EQ(all[0].resource_id, "a0");
  EXPECT_EQ(all[70].resource_id, "b0");
  EXPECT_NE(all[0].provider_key, all[70].provider_key);
  EXPECT_NE(all[0].provider_key, "ignored");

  // A change between pages makes the next page start over; a departed provider's
  // actions are gone.
  send(agent, CatalogueRequest{10, std::nullopt});
  cursor = std::get<CataloguePage>(received<CatalogueAnswer>(agent).at(0).answer).cursor;
  leave(p1);
  send(agent, CatalogueRequest{11, cursor});
  auto page = std::get<CataloguePage>(received<CatalogueAnswer>(agent).at(0).answer);
  // The cursor pointed past the first page of a catalogue that no longer exists. The answer starts
  // again from the top and says so, letting the reader discard what it had collected.
  EXPECT_TRUE(page.restart);
  // The 50 actions left must fit on one page, so the page size cannot go below 50 either.
  EXPECT_TRUE(page.last_page);
  EXPECT_EQ(page.actions.size(), 50u);
  EXPECT_EQ(page.actions[0].resource_id, "b0");
}

// Checks the limits per provider and then the limit for the whole room. A refusal must leave the
// sender connected and its previous publication in place.
TEST_F(RoomFixture, PublicationsOverALimitAreRefusedAndTheEarlierOneStays) {
  ConnId agent = add("Claude", kWp, "agent");
  ConnId p = add("p", kChat, "provider");
  send(p, actions(3, "kept"));
  PublishActions heavy = actions(1, "heavy");
  // A single action whose record alone is as long as the byte limit, so the number of actions
  // cannot be what gets it refused.
  heavy.actions[0].record_json.assign(limits::kMaxPublishedBytes, 'x');
  struct Case {
    const char* name;
    PublishActions publication;
  } cases[] = {
      {"too many actions", actions(limits::kMaxPublishedActions + 1, "many")},
      {"too many bytes", heavy},
  };
  for (auto& c : cases) {
    send(p, c.publication);
    EXPECT_EQ(received<Refusal>(p).size(), 1u) << c.name;
  }
  // The room's catalogue as a whole: providers that each stay within their own bound.
  std::vector<ConnId> others;
  // Starts at the three kept actions, which still count towards the room after p's refused
  // attempts.
  size_t published = 3;
  while (published + limits::kMaxPublishedActions <= limits::kMaxRoomActions) {
    others.push_back(add("q" + std::to_string(others.size()), kChat, "provider"));
    send(others.back(), actions(limits::kMaxPublishedActions, "q"));
    ASSERT_TRUE(received<Refusal>(others.back()).empty());
    published += limits::kMaxPublishedActions;
  }
  // Less than one full publication of space is left in the room by now, so this fits only if the
  // provider's old actions are subtracted first. The room limit must allow the loop at least one
  // pass, or there is no last provider to use.
  send(others.back(), actions(limits::kMaxPublishedActions, "again"));  // replaces: fits
  EXPECT_TRUE(received<Refusal>(others.back()).empty());
  ConnId late = add("late", kChat, "provider");
  // One action more than the room has left, yet still within the provider's own limit. With
  // made-up limits of 100 per provider and 1000 per room, the loop ends at 903, 97 remain, and
  // late publishes 98.
  send(late, actions(int(limits::kMaxRoomActions - published) + 1, "late"));
  EXPECT_EQ(received<Refusal>(late).size(), 1u);

  send(agent, CatalogueRequest{1, std::nullopt});
  auto page = std::get<CataloguePage>(received<CatalogueAnswer>(agent).at(0).answer);
  EXPECT_EQ(page.actions.at(0).resource_id, "kept0");
  EXPECT_TRUE(dropped_.empty());
}

TEST_F(RoomFixture, CataloguePagesAreCutByBytes) {
  ConnId agent = add("Claude", kWp, "agent");
  ConnId p = add("p", kChat, "provider");
  PublishActions big = actions(12, "big");
  // Twelve records of 150 KiB make 1800 KiB, which must stay within the publication limit or there
  // would be nothing to page through.
  for (auto& a : big.actions) a.record_json.assign(150 * 1024, 'x');
  send(p, big);
  size_t total = 0, pages = 0;
  std::optional<std::string> cursor;
  // The bound on pages ends the test even if the last page is never announced.
  for (uint64_t seq = 1; pages < 20; ++seq) {
    send(agent, CatalogueRequest{seq, cursor});
    auto page = std::get<CataloguePage>(received<CatalogueAnswer>(agent).at(0).answer);
    size_t bytes = 0;
    for (auto& a : page.actions) bytes += a.record_json.size();
    EXPECT_LE(bytes, limits::kMaxCataloguePageBytes);
    // An empty page would not move the cursor forward, and a reader could ask forever.
    EXPECT_FALSE(page.actions.empty());
    total += page.actions.size();
    ++pages;
    if (page.last_page) break;
    cursor = page.cursor;
  }
  EXPECT_EQ(total, 12u);
  // Three records are 450 KiB and a fourth would make 600 KiB, so the expected four pages depend
  // on a page byte limit between those two.
  EXPECT_EQ(pages, 4u);  // three actions of 150 KiB per page
}

// Both refusals come back inside the catalogue answer, under the request's kind, instead of as a
// drop.
TEST_F(RoomFixture, CatalogueRefusals) {
  ConnId agent = add("Claude", kWp, "agent");
  send(agent, CatalogueRequest{3, std::string("not a cursor")});
  EXPECT_TRUE(
      std::holds_alternative<CatalogueRefusal>(received<CatalogueAnswer>(agent).at(0).answer));

  ConnId lonely = next_++;
  router_.connected(lonely);
  // The hello names a route but does not enter it; without a join there is no room whose catalogue
  // could be served.
  send(lonely, Hello{kProtocolVersion, "l", "agent", kWp, std::nullopt});
  send(lonely, CatalogueRequest{4, std::nullopt});
  EXPECT_TRUE(
      std::holds_alternative<CatalogueRefusal>(received<CatalogueAnswer>(lonely).at(0).answer));
}

// Puts an agent and a provider in one room on different routes, with one published action. The
// provider key is read back from the catalogue because the router assigns it, and requests made
// with any other key are refused.
class InvocationFixture : public RoomFixture {
 protected:
  void SetUp() override {
    agent_ = add("Claude", kWp, "agent");
    provider_ = add("p", kChat, "provider");
    send(provider_, actions(1, "chat.channel:"));
    send(agent_, CatalogueRequest{1, std::nullopt});
    key_ = std::get<CataloguePage>(received<CatalogueAnswer>(agent_).at(0).answer)
               .actions.at(0)
               .provider_key;
  }
  // Nothing in the request names the agent; the router supplies the requester on delivery.
  InvocationRequest request(const std::string& id) {
    return {id, key_, "chat.channel:0", "rename", "{}", std::nullopt, {}, ""};
  }
  // Empty means the router has nothing to tell this asker, either because the id is unknown or
  // because the invocation is not theirs.
  std::optional<InvocationState> status(ConnId who, const std::string& id) {
    send(who, InvocationStatusQuery{id});
    return received<InvocationStatus>(who).at(0).state;
  }

  ConnId agent_ = 0, provider_ = 0;
  std::string key_;
};

TEST_F(InvocationFixture, RequestsReachTheProviderAndAnswersComeBack) {
  EXPECT_FALSE(status(agent_, "inv-1").has_value());  // never seen

  send(agent_, request("inv-1"));
  auto delivered = received<InvocationRequest>(provider_);
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].requester, "Claude");
  // Queued is the router's own state, set on delivery before the provider has said anything.
  EXPECT_TRUE(std::holds_alternative<InvocationQueued>(*status(agent_, "inv-1")));

  send(provider_, InvocationAnswer{"inv-1", InvocationState{InvocationAdmitted{}}});
  EXPECT_EQ(received<InvocationAnswer>(agent_).size(), 1u);
  const ActionOutput output{{"vorn.content:1"}, std::nullopt};
  send(provider_, InvocationAnswer{"inv-1", InvocationState{InvocationCompleted{output}}});
  EXPECT_EQ(received<InvocationAnswer>(agent_).size(), 1u);
  // The final state is kept with its output, so a requester can still ask for the result after the
  // answer was delivered.
  EXPECT_EQ(std::get<InvocationCompleted>(*status(agent_, "inv-1")).output, output);
}

TEST_F(InvocationFixture, UnpublishedActionsAndReusedIdsAreRefused) {
  auto bad = request("inv-2");
  bad.provider_key = "999";
  send(agent_, bad);
  send(agent_, request("inv-3"));
  send(agent_, request("inv-3"));
  auto answers = received<InvocationAnswer>(agent_);
  // Three requests give two answers: the unpublished key and the second inv-3. The first inv-3 was
  // accepted, and acceptance sends the requester no answer.
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<InvocationRefusal>(answers[0].answer));
  EXPECT_TRUE(std::holds_alternative<InvocationRefusal>(answers[1].answer));
  EXPECT_EQ(received<InvocationRequest>(provider_).size(), 1u);
}

TEST_F(InvocationFixture, OverlongIdsAreRefusedAndRememberedInvocationsStayBounded) {
  send(agent_, request(std::string(limits::kMaxInvocationIdBytes + 1, 'i')));
  auto refused = received<InvocationAnswer>(agent_);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_NE(std::get<InvocationRefusal>(refused[0].answer).error.find("longer than"),
            std::string::npos);
  EXPECT_TRUE(received<InvocationRequest>(provider_).empty());

  // Completed invocations with large outputs: the oldest are forgotten by bytes.
  const int kCount = 24;
  // 24 outputs of 1 MiB must exceed the remembered-bytes limit for big-0 to be forgotten, while
  // the limit has to hold at least one of them for the newest to survive.
  const ActionOutput big{{}, std::string(1024 * 1024, 'v')};
  for (int i = 0; i < kCount; ++i) {
    const std::string id = "big-" + std::to_string(i);
    send(agent_, request(id));
    send(provider_, InvocationAnswer{id, InvocationState{InvocationCompleted{big}}});
  }
  EXPECT_LE(router_.remembered_bytes(), limits::kRememberedInvocationBytes);
  EXPECT_FALSE(status(agent_, "big-0").has_value());
  EXPECT_TRUE(std::holds_alternative<InvocationCompleted>(
      *status(agent_, "big-" + std::to_string(kCount - 1))));
}

TEST_F(InvocationFixture, OnlyTheProviderAnswersAndALeavingProviderFailsItsWork) {
  ConnId meddler = add("m", kChat);
  send(agent_, request("inv-4"));
  // The meddler is in the room, but the invocation belongs to another provider, so its answer is
  // ignored and does not change the state.
  send(meddler, InvocationAnswer{"inv-4", InvocationState{InvocationFailed{"ha"}}});
  EXPECT_TRUE(received<InvocationAnswer>(agent_).empty());
  EXPECT_FALSE(status(meddler, "inv-4").has_value());  // not the meddler's invocation

  // inv-4 has no final state yet, so the departure itself must produce the requester's answer;
  // otherwise the agent would wait for one that cannot come.
  leave(provider_);
  auto answers = received<InvocationAnswer>(agent_);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(std::get<InvocationFailed>(std::get<InvocationState>(answers[0].answer)).reason,
            "the provider left the room");
}

// A cancel is a request passed on to the provider, and the sender is told only whether it was
// forwarded. An unknown id gets false, not silence.
TEST_F(InvocationFixture, CancellationIsForwardedWhileRunning) {
  send(agent_, request("inv-5"));
  send(agent_, InvocationCancel{"inv-5"});
  EXPECT_EQ(received<InvocationCancel>(provider_).size(), 1u);
  EXPECT_TRUE(received<InvocationCancelAnswer>(agent_).at(0).forwarded);
  send(agent_, InvocationCancel{"nope"});
  EXPECT_FALSE(received<InvocationCancelAnswer>(agent_).at(0).forwarded);
}

}  // namespace
}  // namespace vorn_broker
