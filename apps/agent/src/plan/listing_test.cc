/*
 * Pins the wording of the discovery answers together with the ids each answer makes nameable. A
 * test fills the fixture's catalogue and application data, takes a RoomView of them through
 * room(), calls a tool on it and compares the text. The returned set lives in the fixture and
 * grows from call to call, so a test that needs a clean set resets it or passes its own. The later
 * tests add recipes, which have to appear as one more group after the catalogue's.
 */
#include "apps/agent/src/plan/listing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "apps/agent/src/testing/planning_test_util.h"

namespace vorn_agent {
namespace {

using ::testing::ElementsAre;
using testing::EntryBuilder;
using ::testing::HasSubstr;
using vorn_actions::ParamKind;

// Not sorted by short name, while the expected answers run chat, photos, word-processor, so a
// listing that merely followed this table would fail.
const std::vector<KnownApp> kKnownApps = {{"word-processor", "the word processor"},
                                          {"chat", "the conversation"},
                                          {"photos", "the photo editor"}};

// Builds the entry that opens an application, with an id such as `chat.app#open`. Setting
// `consumes` gives the record an input, which makes the listing add the sentence about opening
// onto the room's content.
CatalogueEntry opener(const std::string& app, const std::string& display, bool consumes) {
  EntryBuilder b(app, app + ".app", "open");
  b.kind("applications.app").resource_label(display).label("open " + display);
  if (consumes)
    b.record().input = vorn_actions::ActionInput{"The content to open it onto", "", true};
  return b;
}

class ListingTest : public ::testing::Test {
 protected:
  // Overwrites the known applications and the paired list on each call but leaves `facts` and
  // `recipes` as the test set them. The view refers to the fixture's members, so it must not be
  // kept past the test.
  RoomView room(std::vector<std::string> paired = {}) {
    apps_.known_apps = kKnownApps;
    apps_.paired_apps = std::move(paired);
    return RoomView{catalogue_, apps_};
  }
  std::vector<CatalogueEntry> catalogue_;
  RoomApps apps_;
  ReturnedIds returned_ = initial_returned_ids();
};

// notes is in neither the known table nor the paired list; its catalogue entry alone gets it
// listed as open, under its short name. An opener is not counted as an exported operation, so
// photos shows 0 although the catalogue holds `photos.app#open`.
TEST_F(ListingTest, ApplicationsSayWhatIsOpenAndHowToOpenTheRest) {
  catalogue_ = {
      EntryBuilder("notes", "notes.page", "rename").broker(7),
      EntryBuilder("word-processor", "word-processor.document", "save"),
      EntryBuilder("word-processor", "word-processor.document", "print"),
      opener("chat", "the conversation", false),
      opener("photos", "the photo editor", true),
  };
  EXPECT_EQ(
      list_applications(room({"word-processor", "photos"}), returned_),
      "the conversation (chat) \u2014 not open, exporting 0 operations. None of what it can do is "
      "here to be named yet \u2014 opening it is what puts its operations on the list: "
      "`chat.app#open`.\n"
      "notes (notes) \u2014 open, exporting 1 operation; ask `list_operations` with "
      "application=\"notes\" for them.\n"
      "the photo editor (photos) \u2014 open, exporting 0 operations. Nothing is open in it, so "
      "none of what it can do is here to be named yet \u2014 opening it is what puts its "
      "operations on the list: `photos.app#open`, which opens onto the content this room already "
      "denotes. Leave its argument null: that content is filled in from what is here.\n"
      "the word processor (word-processor) \u2014 open, exporting 2 operations; ask "
      "`list_operations` with application=\"word-processor\" for them.\n");
  // Operations that are merely counted, such as `word-processor.document#save`, do not become
  // nameable; the two openers do because the answer spells out their ids.
  EXPECT_THAT(returned_, ElementsAre("chat.app#open", "none", "photos.app#open"));
}

TEST_F(ListingTest, ApplicationsWithoutOpenerCannotBeOpened) {
  EXPECT_EQ(list_applications(room(), returned_),
            "the conversation (chat) \u2014 not open, exporting 0 operations, and there is no "
            "opening it from here.\n"
            "the photo editor (photos) \u2014 not open, exporting 0 operations, and there is no "
            "opening it from here.\n"
            "the word processor (word-processor) \u2014 not open, exporting 0 operations, and "
            "there is no opening it from here.\n");
}

// Integer division puts two operations on each resource: i = 0 and 1 go to doc.r0, i = 58 and 59
// to doc.r29. The cap of 60 therefore falls exactly after the doc.r29 group and leaves 65 - 60 = 5
// for the closing sentence.
TEST_F(ListingTest, OperationsAreGroupedByResourceAndCapped) {
  for (int i = 0; i < 65; ++i) {
    catalogue_.push_back(
        EntryBuilder("doc", "doc.r" + std::to_string(i / 2), "k" + std::to_string(i))
            .resource_label("R")
            .kind("doc.kind")
            .label("Act"));
  }
  auto answer = list_operations(Json::object(), room(), returned_);
  EXPECT_THAT(answer, ::testing::StartsWith("\ndoc.r0 \u2014 R (doc.kind)\n"
                                            "  doc.r0#k0 \u2014 Act\n"
                                            "  doc.r0#k1 \u2014 Act\n"
                                            "\ndoc.r1 \u2014 R (doc.kind)\n"));
  EXPECT_THAT(answer, ::testing::EndsWith(
                          "  doc.r29#k59 \u2014 Act\n"
                          "\n\u2026 and 5 more not listed. Ask again with a narrower application=, "
                          "kind=, resource= or search= to reach them \u2014 they are not out of "
                          "reach, only out of this reply.\n"));
  // 60 shown ids plus the initial "none" make 61. doc.r30#k60 is the first operation cut off, so
  // it must not be nameable yet.
  EXPECT_EQ(returned_.size(), 61u);
  EXPECT_TRUE(returned_.contains("doc.r29#k59"));
  EXPECT_FALSE(returned_.contains("doc.r30#k60"));

  list_operations(Json{{"resource", "doc.r30"}}, room(), returned_);
  EXPECT_TRUE(returned_.contains("doc.r30#k60"));
}

// An unavailable operation is still listed, with its reason but without its code "offline". The
// three doc entries share one heading because they have the same resource. A brokered entry
// carries the broker number in its id, and that full form is the one to name.
TEST_F(ListingTest, OperationLinesSayHowEachIsCalled) {
  catalogue_ = {
      EntryBuilder("doc", "doc", "save").label("Save").unavailable("offline", "no disk"),
      EntryBuilder("doc", "doc", "rename").label("Rename").param("title", ParamKind::kText),
      EntryBuilder("doc", "doc", "resize")
          .label("Resize")
          .param("w", ParamKind::kInteger)
          .param("h", ParamKind::kInteger),
      EntryBuilder("photos", "photos.app", "open").label("Open").consumes_content().broker(3),
  };
  EXPECT_EQ(list_operations(Json::object(), room(), returned_),
            "\ndoc \u2014 thing (doc.thing)\n"
            "  doc#save \u2014 Save; currently unavailable: no disk\n"
            "  doc#rename \u2014 Rename; takes 1 structured argument (ask `describe_operation` for "
            "the schema)\n"
            "  doc#resize \u2014 Resize; takes 2 structured arguments (ask `describe_operation` "
            "for the schema)\n"
            "\nphotos.app \u2014 thing (photos.thing)\n"
            "  broker:3:photos.app#open \u2014 Open; takes what an earlier step produced, not "
            "words\n");
}

// An entry has to pass each filter given. A search is split into words and compared without regard
// to case; every word must occur somewhere in the entry's texts, in any order.
TEST_F(ListingTest, FiltersCombineAndNameThemselvesWhenNothingMatches) {
  catalogue_ = {
      EntryBuilder("wp", "wp.table:1", "add-row").label("Insert row").resource_label("Table 1"),
      EntryBuilder("wp", "wp.doc", "insert-image").label("Insert image").kind("wp.document"),
      EntryBuilder("chat", "chat.c", "post").label("Post").description("Insert a message"),
  };
  // Uses an empty set of its own for each call, without "none", so the result is exactly the ids
  // this answer added, sorted.
  auto ids = [&](const Json& input) {
    ReturnedIds r;
    list_operations(input, room(), r);
    return std::vector<std::string>(r.begin(), r.end());
  };
  // The two words match in different texts: "insert" in the action label, "table" in the
  // resource's label or id.
  EXPECT_THAT(ids({{"search", "TABLE  insert"}}), ElementsAre("wp.table:1#add-row"));
  EXPECT_THAT(ids({{"search", "insert"}}),
              ElementsAre("chat.c#post", "wp.doc#insert-image", "wp.table:1#add-row"));
  EXPECT_THAT(ids({{"search", "   "}, {"application", 5}}).size(), 3u);
  EXPECT_THAT(ids({{"application", "wp"}, {"kind", "wp.document"}}),
              ElementsAre("wp.doc#insert-image"));
  EXPECT_THAT(ids({{"resource", "wp.doc"}, {"application", "chat"}}), ElementsAre());

  // The answer names the filters as application, kind, search, whatever their order in the call,
  // and shows the search in lower case.
  EXPECT_EQ(list_operations({{"search", "Zebra"}, {"kind", "k"}, {"application", "a"}}, room(),
                            returned_),
            "Nothing matches application=a, kind=k, search=zebra.");
  catalogue_.clear();
  EXPECT_EQ(list_operations(Json::array(), room(), returned_),
            "Nothing matches anything \u2014 this room exports nothing the agent may perform.");
  EXPECT_THAT(returned_, ElementsAre("none"));
}

// Covers an entry with choices, a schema limit, a phrase and facts, then a bare one. For the bare
// one the description and fact lines are left out rather than printed empty.
TEST_F(ListingTest, DescribeOperationGivesTheWholeContract) {
  auto phrase = vorn_actions::Confirmation::exact_phrase("say \"yes\"");
  EntryBuilder tag("photos", "photos.album:1", "tag");
  tag.label("Tag album")
      .resource_label("Holiday")
      .kind("photos.album")
      .description("Adds a tag.")
      .confirmation(phrase)
      .unavailable("offline", "the library is closed")
      .with_param(vorn_actions::ActionParam("tag", "The tag", true, ParamKind::kText)
                      .with_choices({"red", "blue"})
                      .with_schema(Json{{"maxLength", 8}}))
      .param("note", ParamKind::kText, false);
  tag.record().execution = vorn_actions::Execution::background(true);
  catalogue_ = {tag, EntryBuilder("doc", "doc", "save").label("Save")};

  using vorn_actions::ActionSpec;
  auto spec =
      ActionSpec("x", "X", "", {}, "t", [](const auto&) { return vorn_actions::EncodedAction{}; });
  // Of the three children, p1 exports an action and so is no fact, while f1 and f2 become the two
  // `about Holiday` lines, in tree order.
  apps_.facts.add(
      {vorn_actions::Resource("photos.album:1", "photos.album", "Holiday")
           .with_child(vorn_actions::Resource("f1", "fact", "It holds 3 photos"))
           .with_child(vorn_actions::Resource("p1", "photos.photo", "One").with_action(spec))
           .with_child(vorn_actions::Resource("f2", "fact", "It is shared"))});

  EXPECT_EQ(describe_operation({{"operation", "photos.album:1#tag"}}, room()),
            "photos.album:1#tag\n"
            "  does: Tag album\n"
            "  to: Holiday (photos.album)\n"
            "  in: photos\n"
            "  the application says: Adds a tag.\n"
            "  availability: unavailable (offline) \u2014 the library is closed\n"
            "  contract: permission=Write; risk=Low; confirmation=Phrase { phrase: \"say "
            "\\\"yes\\\"\" }; retry=AtMostOnce; reversible=true; execution=Background { "
            "cancellable: true }; result=None\n"
            "  structured arguments:\n"
            "    tag: text (required) \u2014 The tag; choices: red, blue; constraints: "
            "{\"maxLength\":8}\n"
            "    note: text (optional) \u2014 the note\n"
            "  Pass one JSON object containing exactly the parameters above.\n"
            "  about Holiday: It holds 3 photos\n"
            "  about Holiday: It is shared\n");
  EXPECT_EQ(describe_operation({{"operation", "doc#save"}}, room()),
            "doc#save\n  does: Save\n  to: thing (doc.thing)\n  in: doc\n"
            "  availability: available\n"
            "  contract: permission=Write; risk=Low; confirmation=None; retry=AtMostOnce; "
            "reversible=true; execution=Immediate; result=None\n"
            "  arguments: none. Pass {}.\n");
}

TEST_F(ListingTest, DescribeOperationAnswersBadInputInText) {
  catalogue_ = {EntryBuilder("photos", "photos.app", "open").consumes_content()};
  EXPECT_EQ(describe_operation(Json::object(), room()), "describe_operation needs an `operation`.");
  EXPECT_EQ(describe_operation({{"operation", 4}}, room()),
            "describe_operation needs an `operation`.");
  EXPECT_EQ(describe_operation({{"operation", "doc#gone"}}, room()),
            "Nothing matches the operation doc#gone.");
  // The usual line about passing one JSON object gives way to one about the prior step.
  // content_arguments in plan.cc later writes the hash under this same name, `value`.
  EXPECT_THAT(describe_operation({{"operation", "photos.app#open"}}, room()),
              HasSubstr("  structured arguments:\n    value: text (required) \u2014 content hash\n"
                        "  arguments: produced content, not words. It must be bound from the "
                        "prior step.\n"));
}

}  // namespace
}  // namespace vorn_agent

namespace vorn_agent {
namespace {

// Puts one catalogue entry and two recipes in the room; room() leaves `recipes` alone, so they
// reach the views taken later. Recipe ids are bare words, without the `#` of a catalogue id.
class RecipeListingTest : public ListingTest {
 protected:
  void SetUp() override {
    catalogue_ = {EntryBuilder("word-processor", "word-processor.document", "save")};
    apps_.recipes = {{"table", "Turn the bullets into a table."},
                     {"caption", "Caption the first image."}};
  }
};

TEST_F(RecipeListingTest, RecipesAreListedAfterTheCatalogueInAGroupOfTheirOwn) {
  EXPECT_EQ(list_operations(Json::object(), room(), returned_),
            "\nword-processor.document \u2014 thing (word-processor.thing)\n"
            "  word-processor.document#save \u2014 save\n"
            "\nword-processor.recipes \u2014 Built-in edits of this document "
            "(word_processor.recipes)\n"
            "  table \u2014 Turn the bullets into a table.\n"
            "  caption \u2014 Caption the first image.\n");
  EXPECT_EQ(returned_, (ReturnedIds{"caption", "none", "table", "word-processor.document#save"}));
}

// Recipes have no catalogue entry, so the filters match them by the group's constants. Search
// reads the group label too: "built-in caption" finds its first word in the heading and its second
// in the recipe.
TEST_F(RecipeListingTest, RecipesPassTheFiltersAsTheWordProcessorsOperations) {
  struct Case {
    Json input;
    std::vector<std::string> shown;  // recipe ids
  } cases[] = {
      {{{"application", "word-processor"}}, {"table", "caption"}},
      {{{"application", "chat"}}, {}},
      {{{"search", "bullets TABLE"}}, {"table"}},
      {{{"search", "built-in caption"}}, {"caption"}},
      {{{"resource", "word-processor.recipes"}}, {"table", "caption"}},
      {{{"resource", "word-processor.document"}}, {}},
      {{{"kind", "word_processor.recipes"}, {"search", "image"}}, {"caption"}},
  };
  for (const Case& c : cases) {
    returned_ = initial_returned_ids();
    auto answer = list_operations(c.input, room(), returned_);
    for (const char* id : {"table", "caption"}) {
      const bool shown = std::find(c.shown.begin(), c.shown.end(), id) != c.shown.end();
      EXPECT_EQ(returned_.contains(id), shown) << c.input.dump() << " " << id;
      // The leading spaces and the dash tie the id to the start of an operation line; a bare
      // "table" would also be found in the description "Turn the bullets into a table."
      EXPECT_EQ(answer.find("  " + std::string(id) + " \u2014") != std::string::npos, shown)
          << answer;
    }
  }
}

// 59 entries leave one place under the cap of 60, and the first recipe takes it. That leaves 59 +
// 2 - 60 = 1 not listed.
TEST_F(RecipeListingTest, RecipesCountTowardsTheCapAfterEveryEntry) {
  catalogue_.clear();
  for (int i = 0; i < 59; ++i) {
    catalogue_.push_back(
        EntryBuilder("word-processor", "word-processor.document", "a" + std::to_string(i)));
  }
  auto answer = list_operations(Json::object(), room(), returned_);
  EXPECT_TRUE(returned_.contains("table"));
  EXPECT_FALSE(returned_.contains("caption"));
  EXPECT_THAT(answer, HasSubstr("\u2026 and 1 more not listed."));
}

// There is no contract line here, since a ListedRecipe carries just an id and a label.
TEST_F(RecipeListingTest, DescribeOperationDescribesARecipe) {
  EXPECT_EQ(describe_operation({{"operation", "table"}}, room()),
            "table\n"
            "  does: Turn the bullets into a table.\n"
            "  to: Built-in edits of this document (word_processor.recipes)\n"
            "  in: word-processor\n"
            "  availability: available\n"
            "  arguments: none. Pass {}.\n");
  // Recipe ids are looked up in the room, so once it has none the same id is unknown and the group
  // heading is not printed either.
  apps_.recipes.clear();
  EXPECT_EQ(describe_operation({{"operation", "table"}}, room()),
            "Nothing matches the operation table.");
  EXPECT_EQ(list_operations(Json::object(), room(), returned_).find("recipes"), std::string::npos);
}

}  // namespace
}  // namespace vorn_agent
