/*
 * Exercises the path from replicas and published records to one catalogue: surveying, permission
 * filtering, openers, provider keys, merging and lookup by operation id. Most tests compare
 * operation ids in order, because the order of a catalogue is part of its result. Surveys run on a
 * small word-processor document, while the broker, merge and lookup tests use entries made by hand
 * with just the fields they need.
 */
#include "apps/agent/src/catalogue/catalogue.h"

#include <gtest/gtest.h>

#include "apps/word-processor/src/test_doc.h"
#include "host/actions/record_json.h"
#include "host/actions/remote.h"

namespace vorn_agent {
namespace {

using vorn_ui::permissions::PermissionContext;
namespace fm = folio::model;

// The grant names the word processor, yet the tests below expect it to cover write-level actions
// and opening the photo editor too. Admin-level actions are refused.
PermissionContext invited(std::string name = "Claude") {
  return PermissionContext::from_capabilities({{"agent", name}},
                                              {{"so.vorn.word-processor", name, "invited"}});
}

// The document of the examples: two paragraphs, a bullet list, a 2x2 table, an
// image and a heading.
struct ExampleDoc : word_processor::testing::TestDoc {
  // The id of the image is kept so that a test can give it a blob later; without one the document
  // denotes no content.
  ExampleDoc() {
    add("First");
    add("Second");
    add("one", fm::kListItem);
    add("two", fm::kListItem);
    for (int r = 0; r < 2; ++r) {
      for (int c = 0; c < 2; ++c) add_cell("t1", r, c);
    }
    image = add("", fm::kImage);
    add("Heading", fm::kHeading);
  }
  std::string image;
};

std::vector<std::string> ids(const std::vector<CatalogueEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(operation_id(e));
  return out;
}

// `app` is worked out before `resource` is moved into the record; in the other order the prefix
// would be read from a moved-from string.
CatalogueEntry entry(std::string resource, std::string action,
                     vorn_actions::Permission permission = vorn_actions::Permission::kWrite,
                     Origin origin = Origin::local()) {
  CatalogueEntry e;
  e.origin = origin;
  e.app = std::string(application_prefix(resource));
  e.record.resource_id = std::move(resource);
  e.record.action_key = std::move(action);
  e.record.permission = permission;
  return e;
}

TEST(SurveyCatalogue, TheDocumentAloneGivesItsEntriesThenTheOtherOpeners) {
  ExampleDoc d;
  const AppAdapter* wp = adapter_for(d.doc);
  ASSERT_NE(wp, nullptr);
  auto context = DecisionContext::for_paragraph(std::nullopt);
  auto catalogue = survey_catalogue({{wp, &d.doc}}, context, invited());

  // The expected count comes from surveying the same tree without a permission filter, so the test
  // does not depend on how many actions the word processor exports.
  auto tree = wp->resources(context, d.doc);
  const size_t surveyed = vorn_actions::door::survey(tree).size();
  // The 2 are the chat and photos openers. The sum also requires that the invited context refuses
  // none of the surveyed actions.
  ASSERT_EQ(catalogue.size(), surveyed + 2);
  for (size_t i = 0; i < surveyed; ++i) {
    EXPECT_EQ(catalogue[i].app, "word-processor");
    EXPECT_FALSE(catalogue[i].origin.is_broker());
  }
  // This "open" acts on the document and is not an opener, because its resource does not end in
  // ".app".
  EXPECT_EQ(operation_id(catalogue[0]), "word-processor.document#open");
  const auto& chat = catalogue[surveyed];
  const auto& photos = catalogue[surveyed + 1];
  EXPECT_EQ(operation_id(chat), "chat.app#open");
  EXPECT_EQ(operation_id(photos), "photos.app#open");
  EXPECT_EQ(photos.record.action_label, "open the photo editor");
  EXPECT_EQ(photos.record.resource_kind, "applications.app");
  EXPECT_EQ(photos.record.resource_label, "the photo editor");
  EXPECT_EQ(*photos.record.description,
            "the photo editor is not open in this room, so none of what it can do is here to be "
            "named yet. Opening it is what puts its own operations on this list.");
  EXPECT_EQ(photos.record.permission, vorn_actions::Permission::kWrite);
  EXPECT_EQ(photos.record.risk, vorn_actions::Risk::kLow);
  EXPECT_EQ(photos.record.retry, vorn_actions::Retry::kAtMostOnce);
  EXPECT_FALSE(photos.record.reversible);
  EXPECT_FALSE(photos.record.input);  // the image has no blob
  EXPECT_TRUE(is_open({{wp, &d.doc}}, context, "word-processor"));
  EXPECT_FALSE(is_open({{wp, &d.doc}}, context, "chat"));
}

// The image becomes content to open something onto once it has a blob.
TEST(SurveyCatalogue, OpenersConsumeTheOneImageTheDocumentDenotes) {
  ExampleDoc d;
  (void)d.mut.stage_attr(d.image, "blob", std::string(64, 'a'));
  const AppAdapter* wp = &adapter_table()[0];
  auto context = DecisionContext::for_paragraph(std::nullopt);
  auto catalogue = survey_catalogue({{wp, &d.doc}}, context, invited());
  // Openers come last and in table order, so the final entry is the one for photos.
  const auto& opener = catalogue.back();
  ASSERT_TRUE(opener.record.input);
  EXPECT_EQ(opener.record.input->description, "The content to open it onto");
  EXPECT_EQ(opener.record.input->kind, "");
  EXPECT_TRUE(opener.record.consumes_content());

  // With a second image that has a blob there is no longer a single candidate, so the openers lose
  // their input.
  std::string second = d.add("", fm::kImage);
  (void)d.mut.stage_attr(second, "blob", std::string(64, 'b'));
  EXPECT_FALSE(survey_catalogue({{wp, &d.doc}}, context, invited()).back().record.input);
}

// The pair names the chat row directly instead of asking adapter_for. Its tree is empty, so chat
// gets an opener like the applications that have no replica at all.
TEST(SurveyCatalogue, AReplicaExportingNothingCountsAsNotOpen) {
  crdt::Document chat_state;
  const AppAdapter* chat = adapter_by_short_name("chat");
  auto context = DecisionContext::for_paragraph(std::nullopt);
  auto catalogue = survey_catalogue({{chat, &chat_state}}, context, invited());
  EXPECT_EQ(ids(catalogue), (std::vector<std::string>{"word-processor.app#open", "chat.app#open",
                                                      "photos.app#open"}));
}

TEST(SurveyCatalogue, PermissionsFilterByLevelAndIdentity) {
  auto context = invited();
  EXPECT_TRUE(permitted(entry("word-processor.document", "save"), context));
  // Same application and same grant as the line before; the admin level alone makes the
  // difference.
  EXPECT_FALSE(permitted(
      entry("word-processor.document", "share", vorn_actions::Permission::kAdmin), context));
  EXPECT_TRUE(permitted(entry("photos.app", "open"), context));
  // The agent is called "Other" while the grant is for "Claude", so even an opener is refused.
  auto stranger = PermissionContext::from_capabilities({{"agent", "Other"}},
                                                       {{"so.vorn.chat", "Claude", "invited"}});
  EXPECT_FALSE(permitted(entry("photos.app", "open"), stranger));
  // The document does export resources, so the empty result shows that surveyed entries and
  // openers both pass through the filter.
  ExampleDoc d;
  EXPECT_TRUE(survey_catalogue({{&adapter_table()[0], &d.doc}},
                               DecisionContext::for_paragraph(std::nullopt), stranger)
                  .empty());
}

// A resource id may have further dots after the first, as in "a.b", and they must not move the
// cut.
TEST(ApplicationPrefix, IsThePartBeforeTheFirstDot) {
  EXPECT_EQ(application_prefix("word-processor.cell:a.b"), "word-processor");
  EXPECT_EQ(application_prefix("notes"), "notes");
}

TEST(BrokerEntries, ReadProviderKeysAndKeepPermittedEntries) {
  struct Case {
    const char* key;
    std::optional<uint64_t> number;
  };
  // The two longest keys sit on either side of the 64-bit limit: the first is the largest value
  // accepted, the second is one more and must be refused rather than wrap to 0.
  const Case cases[] = {{"7", 7},
                        {"+7", 7},
                        {"007", 7},
                        {"18446744073709551615", UINT64_MAX},
                        {"18446744073709551616", std::nullopt},
                        {"+", std::nullopt},
                        {"-", std::nullopt},
                        {"-1", std::nullopt},
                        {"", std::nullopt},
                        {"7a", std::nullopt},
                        {" 7", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(parse_provider_key(c.key), c.number) << c.key;

  const std::string room = "workspace:6f1c2a4e-93b5-4d8e-a0f7-2c3d4e5f6a7b";
  // Checks the sample key first, so that a key of the wrong form fails here and not as a missing
  // entry further down.
  ASSERT_TRUE(vorn_actions::remote::workspace_provider_room(room));
  // One record for each outcome: "+12" is numbered 12, the room key becomes 0, "lobby" is dropped
  // as neither, and "3" has a valid number but is refused for its admin permission.
  std::vector<PublishedRecord> published = {
      {"+12", "notes", entry("notes.page", "rename").record},
      {room, "files", entry("files.entry", "open").record},
      {"lobby", "notes", entry("notes.page", "delete").record},
      {"3", "notes", entry("notes.page", "purge", vorn_actions::Permission::kAdmin).record},
  };
  auto entries = broker_entries(published, invited());
  EXPECT_EQ(ids(entries),
            (std::vector<std::string>{"broker:12:notes.page#rename", "broker:0:files.entry#open"}));
  EXPECT_EQ(entries[1].app, "files");
}

TEST(BrokerEntries, ReadPublishedRecordsAndDropUnreadableOnes) {
  auto record = entry("notes.page", "rename").record;
  record.action_label = "Rename page";
  // The second record is not JSON at all and the third is JSON with a number where the resource id
  // should be text, so each fails at a different step. The readable one must survive next to them.
  std::vector<vorn_wire::PublishedAction> actions = {
      {"4", "notes", "notes.page", "rename", vorn_actions::door::record_to_json(record).dump()},
      {"5", "notes", "notes.page", "x", "{not json"},
      {"6", "notes", "notes.page", "y", R"({"resource_id":1})"},
  };
  auto published = read_published(actions);
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(published[0].provider_key, "4");
  EXPECT_EQ(published[0].record.action_label, "Rename page");
}

// The local "save" goes although its operation id differs from the published one by the
// "broker:7:" prefix, since the comparison uses resource and action alone. The remaining local
// entries keep their order.
TEST(AssembleCatalogue, PutsBrokerEntriesFirstAndDropsLocalDuplicates) {
  std::vector<CatalogueEntry> broker = {entry("word-processor.document", "save",
                                              vorn_actions::Permission::kWrite, Origin::broker(7))};
  std::vector<CatalogueEntry> local = {entry("word-processor.document", "open"),
                                       entry("word-processor.document", "save"),
                                       entry("photos.app", "open")};
  EXPECT_EQ(ids(assemble_catalogue(broker, local)),
            (std::vector<std::string>{"broker:7:word-processor.document#save",
                                      "word-processor.document#open", "photos.app#open"}));
}

// The last two entries differ only in origin, so comparing addresses shows that the prefix picks
// the right one.
TEST(FindEntry, MatchesTheWholeOperationIdOfEachForm) {
  const std::vector<CatalogueEntry> entries = {
      entry("word-processor.cell:a", "delete-row"),
      entry("word-processor.document", "save", vorn_actions::Permission::kWrite,
            Origin::broker(12)),
      entry("word-processor.document", "save")};
  // The misses are close on purpose: an action one letter short or long, another character in
  // place of "#", a provider number that is a prefix or an extension of 12, and a number with no
  // colon after it.
  const struct {
    std::string_view id;
    const CatalogueEntry* expected;
  } cases[] = {
      {"word-processor.cell:a#delete-row", &entries[0]},
      {"broker:12:word-processor.document#save", &entries[1]},
      {"word-processor.document#save", &entries[2]},
      {"word-processor.cell:a#delete-ro", nullptr},
      {"word-processor.cell:a#delete-rows", nullptr},
      {"word-processor.cell:a-delete-row", nullptr},
      {"word-processor.cell:#delete-row", nullptr},
      {"broker:1:word-processor.document#save", nullptr},
      {"broker:123:word-processor.document#save", nullptr},
      {"broker:12word-processor.document#save", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) EXPECT_EQ(find_entry(entries, c.id), c.expected) << c.id;
}

}  // namespace
}  // namespace vorn_agent
