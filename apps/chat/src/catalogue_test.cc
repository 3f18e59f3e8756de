/*
 * Tests the exported tree and the JSON its actions send. Each catalogue test fills a ChatDoc,
 * builds the tree with chat_resources for a fixed clock and viewer, then looks at resources
 * through `find`, `keys` and `sent`. `sent` follows the path of a real call, from binding the
 * arguments through encoding to parsing the payload, so these tests cover the encoders too. One
 * test checks find_mentions directly, and the last one runs the survey over the tree.
 */
#include "apps/chat/src/catalogue.h"

#include <gtest/gtest.h>

#include <regex>

#include "apps/chat/src/codec.h"
#include "apps/chat/src/encoders.h"
#include "apps/chat/src/test_doc.h"
#include "host/actions/survey.h"

namespace chat {
namespace {

using testing::ChatDoc;
using vorn_actions::Json;
using vorn_actions::Resource;

// A constant clock makes the time in a post predictable. The default viewer is empty, like the
// agent's.
ChatView view_at(int64_t seconds, std::string viewer = "") {
  return ChatView{std::move(viewer), [seconds] { return seconds; }};
}

// The result points into `trees`, so the vector must be kept in a variable while the pointer is
// used. The callback returns true until something matches.
const Resource* find(const std::vector<Resource>& trees, std::string_view id) {
  const Resource* found = nullptr;
  vorn_actions::resource::walk(trees, [&](const Resource& r) {
    if (r.id() == id) found = &r;
    return found == nullptr;
  });
  return found;
}

std::vector<std::string> keys(const Resource& r) {
  std::vector<std::string> out;
  for (const auto& a : r.actions()) out.push_back(a.id());
  return out;
}

// The JSON the action with `key` sends for `value`.
Json sent(const Resource& r, std::string_view key, std::optional<std::string> value = {}) {
  for (const auto& a : r.actions()) {
    if (a.id() != key) continue;
    Json args = Json::object();
    // Left out when no value is given, which suits actions that take no parameters; an empty
    // string is still sent as a value.
    if (value) args["value"] = *value;
    auto bound = vorn_actions::params::bind_json(a.params(), args);
    EXPECT_TRUE(bound.ok());
    auto encoded = a.encode(*bound);
    return Json::parse(encoded.payload);
  }
  // A function that returns a value cannot use the ASSERT macros, so a missing key is recorded as
  // a failure and a JSON null is returned.
  ADD_FAILURE() << "no action " << key << " on " << r.id();
  return nullptr;
}

// People alone do not make a tree: the people resource is also left out when there is no
// workspace.
TEST(ChatCatalogue, NoWorkspaceMeansNothing) {
  ChatDoc d;
  d.person("p", "Ann");
  EXPECT_TRUE(chat_resources(view_at(1), d.doc).empty());
}

// Three workspaces of 40 channels ask for more than the 72 available: the first takes 40, the
// second the remaining 32, and the third is not built at all.
TEST(ChatCatalogue, BudgetSharedByWorkspaces) {
  ChatDoc d;
  for (int w = 0; w < 3; ++w) {
    std::string ws = "w" + std::to_string(w);
    d.workspace(ws, "Space " + std::to_string(w), w);
    // The second workspace has a category that must not appear, because its channels use up the
    // budget first.
    if (w > 0) d.category(ws + "-cat", ws, "Cat");
    for (int c = 0; c < 40; ++c) {
      d.channel(ws + "-c" + std::to_string(c), ws, "ch" + std::to_string(c), c);
    }
  }
  for (int p = 0; p < 30; ++p) d.person("p" + std::to_string(p), "P");
  auto trees = chat_resources(view_at(1), d.doc);
  ASSERT_EQ(trees.size(), 3u);  // two workspaces and the people
  EXPECT_EQ(trees[0].id(), "chat.workspace:w0");
  EXPECT_EQ(trees[0].children().size(), 40u);
  EXPECT_EQ(trees[1].children().size(), 32u);
  for (const Resource& r : trees[1].children()) EXPECT_EQ(r.kind(), "chat.channel");
  EXPECT_EQ(trees[2].id(), "chat.people");
  EXPECT_EQ(trees[2].children().size(), 23u);
}

// Covers labels, the order of the actions, defaults for blank names and the actions that depend on
// stored flags.
TEST(ChatCatalogue, WorkspaceChannelAndCategoryActions) {
  ChatDoc d;
  d.workspace("w", "  ");
  d.channel("c", "w", " general ", 0);
  d.channel("v", "w", "  ", 1, "", "voice");
  crdt::ObjId archived = d.channel("old", "w", "old", 2);
  (void)d.doc.put(archived, "archived", crdt::ScalarValue::boolean(true));
  crdt::ObjId cat = d.category("k", "w", "Projects");
  (void)d.doc.put(cat, "collapsed", crdt::ScalarValue::boolean(true));
  d.message("c", "m1", "a");
  // A reply to m1, so the channel has three messages but only two roots; the mark-read count below
  // is therefore 2.
  d.message("c", "m2", "b", "m1");
  d.message("c", "m3", "c");
  auto trees = chat_resources(view_at(1), d.doc);

  const Resource& ws = trees[0];
  EXPECT_EQ(ws.label(), "Workspace");
  EXPECT_EQ(keys(ws), (std::vector<std::string>{"open", "new-channel", "new-category"}));
  // Blank input is trimmed to nothing and then replaced by the default name.
  Json made = sent(ws, "new-channel", "  ");
  EXPECT_EQ(made["CreateChannel"]["name"], "new-channel");
  EXPECT_TRUE(std::regex_match(made["CreateChannel"]["id"].get<std::string>(),
                               std::regex("c_[0-9a-f]{32}")));
  EXPECT_TRUE(
      std::regex_match(sent(ws, "new-category", "")["CreateCategory"]["id"].get<std::string>(),
                       std::regex("cat_[0-9a-f]{32}")));
  EXPECT_EQ(sent(ws, "new-category", "")["CreateCategory"]["name"], "New Category");

  const Resource* general = find(trees, "chat.channel:c");
  ASSERT_TRUE(general);
  EXPECT_EQ(general->label(), "# general");
  EXPECT_EQ(keys(*general), (std::vector<std::string>{"open", "post", "attach", "rename", "archive",
                                                      "mark-read", "delete"}));
  EXPECT_EQ(sent(*general, "mark-read")["MarkRead"]["count"], 2);
  // Shows that the path is trimmed before it goes into the operation.
  EXPECT_EQ(sent(*general, "attach", " /tmp/a.pdf ")["ImportAttachment"]["path"], "/tmp/a.pdf");
  EXPECT_EQ(sent(*general, "rename", "main")["RenameChannel"]["name"], "main");
  // Index 6 is "delete", the last of the keys checked above.
  EXPECT_TRUE(general->actions()[6].is_destructive());
  EXPECT_EQ(find(trees, "chat.channel:old")->actions()[4].id(), "unarchive");
  EXPECT_EQ(sent(*find(trees, "chat.channel:old"), "unarchive")["ArchiveChannel"]["archived"],
            false);

  const Resource* voice = find(trees, "chat.channel:v");
  EXPECT_EQ(voice->label(), "🔊 channel");
  ASSERT_EQ(voice->children().size(), 1u);
  EXPECT_EQ(voice->children()[0].label(), "Call: 🔊 channel");
  // The viewer is empty and nobody is in the call, so only opening and joining are offered.
  EXPECT_EQ(keys(voice->children()[0]), (std::vector<std::string>{"open", "join"}));

  const Resource* category = find(trees, "chat.category:k");
  EXPECT_EQ(keys(*category), (std::vector<std::string>{"open", "rename", "expand", "delete"}));
}

// The text is trimmed before mentions are searched, so offsets refer to the text that is sent:
// "@anna" starts at 3 in "hi @anna!", although it stood at 5 in the input. Ann must not match,
// even though her name begins Anna's.
TEST(ChatCatalogue, PostSendsTheMessageWithMentionsAndTime) {
  ChatDoc d;
  d.workspace("w", "Team");
  d.channel("c", "w", "general");
  d.person("ann", "Ann");
  d.person("anna", "Anna", true);
  auto trees = chat_resources(view_at(1'765'000'000), d.doc);
  Json post = sent(*find(trees, "chat.channel:c"), "post", "  hi @anna! ")["SendMessage"];
  EXPECT_EQ(post["channel"], "c");
  EXPECT_EQ(post["author"], "");
  EXPECT_EQ(post["ts"], 1'765'000'000);
  EXPECT_EQ(post["text"], "hi @anna!");
  EXPECT_EQ(post["mentions"],
            Json::parse(R"([{"user":"anna","start":3,"len":5,"is_agent":true}])"));
  EXPECT_TRUE(std::regex_match(post["id"].get<std::string>(), std::regex("m_[0-9a-f]{32}")));
  // The encoder does not refuse an empty post.
  EXPECT_EQ(sent(*find(trees, "chat.channel:c"), "post", "")["SendMessage"]["text"], "");

  auto before_epoch = chat_resources(view_at(-5), d.doc);
  // A clock at -5 gives the timestamp 0.
  EXPECT_EQ(sent(*find(before_epoch, "chat.channel:c"), "post", "x")["SendMessage"]["ts"], 0);
}

// The person with an empty name is there to show that a bare "@" mentions nobody.
TEST(ChatCatalogue, MentionRule) {
  std::vector<Person> people = {{"ann", "Ann"}, {"anna", "Anna"}, {"e", ""}, {"jo", "Jö"}};
  auto at = [&](std::string_view text) {
    std::vector<std::pair<std::string, int64_t>> out;
    for (const Mention& m : find_mentions(text, people))
      out.emplace_back(m.user, m.start * 100 + m.len);
    return out;
  };
  using V = std::vector<std::pair<std::string, int64_t>>;
  EXPECT_EQ(at("hi @anna!"), (V{{"anna", 305}}));
  // Case is ignored, and the length includes the "@": "@ANNA" starts at 9 and has length 5, hence
  // 905.
  EXPECT_EQ(at("@Ann and @ANNA"), (V{{"ann", 4}, {"anna", 905}}));
  // The "@" must not follow a letter, and the name must not run on into more letters or digits.
  EXPECT_EQ(at("x@ann"), V{});
  EXPECT_EQ(at("@annabel"), V{});
  EXPECT_EQ(at("@ann2"), V{});
  EXPECT_EQ(at("@annä"), V{});  // a non-ASCII letter also ends no name
  EXPECT_EQ(at("@@ann"), V{});
  // Offsets and lengths are counted in bytes: "é" takes two, so "@" is at 3, and "@JÖ" has four
  // bytes. Ignoring case also works for "Ö".
  EXPECT_EQ(at("é @JÖ."), (V{{"jo", 304}}));
  EXPECT_EQ(at("\u3000@ann"), (V{{"ann", 304}}));  // ideographic space is white space
}

// The viewer is in the call and muted, so the list offers "unmute" where others would see "mute".
TEST(ChatCatalogue, CallActionsFollowTheViewersState) {
  ChatDoc d;
  d.workspace("w", "Team");
  d.channel("v", "w", "talk", 0, "", "voice");
  // Call state is stored under the root map "voice", by channel id and then by person id. Only
  // "muted" is written for this person; the other flags read as false.
  crdt::ObjId call = d.sub(d.sub(d.root(), "voice", crdt::ObjType::kMap), "v", crdt::ObjType::kMap);
  crdt::ObjId me = d.sub(call, "me", crdt::ObjType::kMap);
  (void)d.doc.put(me, "muted", crdt::ScalarValue::boolean(true));
  auto trees = chat_resources(view_at(1, "me"), d.doc);
  const Resource* r = find(trees, "chat.call:v");
  ASSERT_TRUE(r);
  EXPECT_EQ(keys(*r),
            (std::vector<std::string>{"open", "leave", "unmute", "deafen", "audio-only"}));
  Json unmute = sent(*r, "unmute")["SetCallState"];
  EXPECT_EQ(unmute["muted"], false);
  // Unmuting also reports the viewer as talking.
  EXPECT_EQ(unmute["talking"], true);
  EXPECT_EQ(unmute["user"], "me");
  // Deafening leaves the muted flag as it was and, as the viewer is muted, sends talking as false.
  Json deafen = sent(*r, "deafen")["SetCallState"];
  EXPECT_EQ(deafen, Json::parse(R"({"channel":"v","user":"me","talking":false,"muted":true,)"
                                R"("deafened":true,"audio_only":false})"));
}

// Checks that the destructive mark set on the action reaches the survey record as its risk.
TEST(ChatCatalogue, SurveyReportsDestructiveDeletes) {
  ChatDoc d;
  d.workspace("w", "Team");
  d.channel("c", "w", "general");
  auto records = vorn_actions::door::survey(chat_resources(view_at(1), d.doc));
  // Without this flag the test would pass when no delete record is found.
  bool saw_delete = false;
  for (const auto& r : records) {
    if (r.resource_id == "chat.channel:c" && r.action_key == "delete") {
      saw_delete = true;
      EXPECT_EQ(r.risk, vorn_actions::Risk::kDestructive);
    }
  }
  EXPECT_TRUE(saw_delete);
}

}  // namespace
}  // namespace chat
