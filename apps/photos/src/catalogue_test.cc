/*
 * Checks the catalogue's ids, labels, order, caps and encoded actions. The helpers walk a finished
 * tree, bind JSON arguments to an action as a caller would, and decode the payload back into a
 * typed action for comparison. Some tests build a library in memory and call library_resource;
 * others write a document and go through photos_resources, and two of them require both routes to
 * give the same outline.
 */
#include "apps/photos/src/catalogue.h"

#include <gtest/gtest.h>

#include <chrono>

#include "apps/photos/src/apply.h"
#include "apps/photos/src/codec.h"
#include "apps/photos/src/doc.h"
#include "apps/photos/src/doc_store.h"
#include "apps/photos/src/forms.h"
#include "apps/photos/src/messages.h"
#include "apps/photos/src/test_support.h"
#include "host/actions/survey.h"

namespace photos {
namespace {

using namespace testing;
using vorn_actions::Json;

// A fixed status keeps the trees independent of the provider configuration of the device that runs
// the tests.
const LocalVisionStatus kReady{true, "Vision", ""};

// Lists direct children only, in tree order, so comparing the result checks the order as well as
// the presence of each child.
std::vector<std::string> child_ids(const Resource& r) {
  std::vector<std::string> out;
  for (const auto& c : r.children()) out.push_back(c.id());
  return out;
}

std::vector<std::string> action_keys(const Resource& r) {
  std::vector<std::string> out;
  for (const auto& a : r.actions()) out.push_back(a.id());
  return out;
}

// Depth first, testing the resource itself before its children. The pointer leads into the tree
// passed in, so that tree must stay alive while it is used. A missing id gives null, and tests
// that go on to use a less certain result assert it first.
const Resource* find(const Resource& r, std::string_view id) {
  if (r.id() == id) return &r;
  for (const auto& c : r.children()) {
    if (const Resource* found = find(c, id)) return found;
  }
  return nullptr;
}

// A missing key is recorded as a failure, and the first action is returned merely to satisfy the
// reference return type. The resource must therefore have at least one action.
const ActionSpec& action(const Resource& r, std::string_view key) {
  for (const auto& a : r.actions()) {
    if (a.id() == key) return a;
  }
  ADD_FAILURE() << "no action " << key << " on " << r.id();
  return r.actions().front();
}

// Binds the JSON against the declared parameters before encoding, so a test also covers the
// parameter list and not just the builder. The error text is evaluated only if the expectation
// fails, since a successful result has no error to read.
EncodedAction invoke(const ActionSpec& spec, Json args = Json::object()) {
  auto bound = vorn_actions::params::bind_json(spec.params(), args);
  EXPECT_TRUE(bound.ok()) << bound.error().message();
  return spec.encode(*bound);
}

// Comparing the decoded action instead of the payload text keeps these tests free of JSON field
// order, and shows that the payload survives a round trip.
PhotosAction decoded(const EncodedAction& encoded) {
  EXPECT_EQ(encoded.operation_type, "photos.action");
  return decode_photos_action(encoded.payload).value();
}

TEST(PhotosCatalogue, EmptyDocumentYieldsTheBareLibrary) {
  crdt::Document doc;
  // With no open image the result is the library alone. The sections and their counts are still
  // present at zero, so a caller can rely on those ids in an empty document.
  auto tree = photos_resources(doc, kReady);
  ASSERT_EQ(tree.size(), 1u);
  const Resource& lib = tree[0];
  EXPECT_EQ(lib.id(), "photos.library");
  EXPECT_EQ(lib.label(), "Photo library");
  EXPECT_EQ(action_keys(lib),
            (std::vector<std::string>{"open", "import", "import-directory", "reindex-directory",
                                      "create-album", "set-favorites", "set-metadata-batch"}));
  EXPECT_EQ(child_ids(lib), (std::vector<std::string>{"photos.library-analysis", "photos.favorites",
                                                      "photos.albums", "photos.places",
                                                      "photos.people", "photos.timeline"}));
  EXPECT_EQ(find(lib, "photos.favorites#count")->label(), "0 photographs");
  EXPECT_EQ(find(lib, "photos.albums#count")->label(), "0 albums");
  EXPECT_EQ(find(lib, "photos.places#count")->label(), "0 located photographs");
  EXPECT_EQ(find(lib, "photos.people#approved-count")->label(), "0 approved people");
  EXPECT_EQ(find(lib, "photos.timeline")->label(), "Timeline");
  EXPECT_EQ(find(lib, "photos.timeline#count")->label(), "0 photographs");
  // The analysis section is addressed by position here: it is the first child that build() adds.
  EXPECT_EQ(
      action_keys(lib.children()[0]),
      (std::vector<std::string>{"open", "analyze-library", "pause", "resume", "retry-failures"}));
  // Operation actions carry their facets; folder actions add "bounded-index".
  const auto& folder = action(lib, "import-directory");
  EXPECT_EQ(folder.contract()->facets,
            (std::vector<std::string>{"device-local", "filesystem", "portal", "sensitive-path",
                                      "bounded-index"}));
  // The blanks around the path are trimmed, and retain_exif_location becomes true when it is left
  // out. The reindex case below shows that an explicit false is kept.
  EXPECT_EQ(invoke(folder, {{"path", " /pics "}}).payload,
            R"({"ImportDirectory":{"path":"/pics","retain_exif_location":true}})");
  EXPECT_EQ(
      invoke(action(lib, "reindex-directory"), {{"path", "/p"}, {"retain_exif_location", false}})
          .payload,
      R"({"ReindexDirectory":{"path":"/p","retain_exif_location":false}})");
  // Without a path the action still encodes, with an explicit null in place of the path.
  EXPECT_EQ(invoke(action(lib, "import")).payload, R"({"Open":{"path":null}})");
  EXPECT_EQ(action(lib.children()[0], "analyze-library").contract()->facets,
            (std::vector<std::string>{"device-local", "privacy-sensitive", "local-analysis",
                                      "explicit-share"}));
}

TEST(PhotosCatalogue, MessageBundle) {
  // The size is in bytes and the next line counts line breaks, so any edit to the bundle's text
  // has to be matched here.
  EXPECT_EQ(kMessageBundle.size(), 2040u);
  EXPECT_EQ(std::count(kMessageBundle.begin(), kMessageBundle.end(), '\n'), 49);
  EXPECT_EQ(message("photos-photographs"), "photographs");
  EXPECT_EQ(message("photos-crop-noop"),
            "Zoom in first \u2014 cropping to the whole photograph would change nothing");
  // Comparing addresses shows that repeated calls return a reference to the same object and not a
  // fresh one each time.
  EXPECT_EQ(&messages(), &messages());
}

TEST(PhotosCatalogue, AlbumsPlacesAndTimeline) {
  PhotoLibrary library;
  // Thirty albums exceed the cap of 24, so the number in the label and the number of children must
  // differ.
  for (int i = 0; i < 30; ++i) {
    library.albums.push_back({"photos.album:a" + std::to_string(i), "A", {}});
  }
  LibraryPhoto a = photo("A", 'a'), b = photo("B", 'b'), c = photo("C", 'c'), d = photo("D", 'd');
  // These two points differ only beyond the fourth decimal. Scaled by 10000 both give 488566 and
  // 23522, and with the same label "Paris" they share one cluster key.
  a.location = location(48.85661, 2.35222, "Paris");
  b.location = location(48.856612, 2.352224, "Paris");
  // A latitude of 95 lies outside the range -90 to 90, so this photograph gets no cluster and is
  // left out of the located count, which stays at 2.
  c.location = location(95, 0, "Nowhere");
  a.captured_at = "2024-02-29T10:00:00";
  b.captured_at = "2024-02-30";  // not a date: no timeline entry
  c.captured_at = "2023-12-31";
  d.captured_at = "2024-02-29";
  library.photos = {a, b, c, d};
  Resource lib = library_resource(library, kReady);

  const Resource* albums = find(lib, "photos.albums");
  // One child for the count plus 24 albums out of the 30.
  EXPECT_EQ(albums->children().size(), 1u + 24u);
  EXPECT_EQ(albums->children()[0].label(), "30 albums");
  // With a single album left the label must switch to the singular form. The earlier tree in lib
  // is still used for the checks that follow.
  library.albums.resize(1);
  Resource one = library_resource(library, kReady);
  EXPECT_EQ(find(one, "photos.albums#count")->label(), "1 album");

  const Resource* places = find(lib, "photos.places");
  EXPECT_EQ(places->children()[0].label(), "2 located photographs");
  ASSERT_EQ(places->children().size(), 2u);
  const Resource& paris = places->children()[1];
  EXPECT_EQ(paris.id(), label_key("photos.place:", "488566:23522:Paris"));
  EXPECT_EQ(paris.label(), "Paris");
  EXPECT_EQ(paris.children()[0].label(), "2 photographs");
  EXPECT_EQ(invoke(action(paris, "open")).payload,
            R"({"ViewPlace":{"place_key":"488566:23522:Paris"}})");

  const Resource* timeline = find(lib, "photos.timeline");
  // Photographs a and d fall in 2024-02 and on 2024-02-29, and c on 2023-12-31. The count comes
  // first, then the months, then the days, each group with the newest period first.
  EXPECT_EQ(
      child_ids(*timeline),
      (std::vector<std::string>{"photos.timeline#count", "photos.timeline:month:2024-02",
                                "photos.timeline:month:2023-12", "photos.timeline:day:2024-02-29",
                                "photos.timeline:day:2023-12-31"}));
  // The total includes b, whose date is not valid, while February 2024 counts only a and d.
  EXPECT_EQ(timeline->children()[0].label(), "4 photographs");
  EXPECT_EQ(timeline->children()[1].children()[0].label(), "2 photographs");
  EXPECT_EQ(action(timeline->children()[1], "open").label(), "Open month in timeline");
  EXPECT_EQ(invoke(action(timeline->children()[3], "open")).payload,
            R"({"ViewTimeline":{"anchor":{"Day":{"day":"2024-02-29"}}}})");
}

TEST(PhotosCatalogue, CollectionsAndPeopleActions) {
  PhotoLibrary library;
  LibraryPhoto a = photo("A", 'a'), b = photo("B", 'b');
  // The names are given out of order on purpose for the check below: the collection must list Ann
  // before Bo.
  a.people = {"Bo", "Ann"};
  b.people = {"Ann"};
  a.folder = b.folder = "Trips";
  a.tags = {"sea"};
  library.photos = {a, b};
  Resource lib = library_resource(library, kReady);
  EXPECT_EQ(find(lib, "photos.people#approved-count")->label(), "2 approved people");
  const Resource* ann = find(lib, label_key("photos.person:", "Ann"));
  ASSERT_TRUE(ann);
  EXPECT_EQ(ann->kind(), "photos.person");
  EXPECT_EQ(ann->children()[0].label(), "2 photographs");
  EXPECT_EQ(action_keys(*ann),
            (std::vector<std::string>{"open", "set-membership", "rename", "remove-person"}));
  // The old name comes from the resource and the new one from the argument, trimmed of its blanks.
  EXPECT_EQ(decoded(invoke(action(*ann, "rename"), {{"name", "  Anna  "}})),
            PhotosAction(RenamePerson{"Ann", "Anna"}));
  // An empty list must pass the binding step, since it is the way to remove a person from every
  // photograph.
  EXPECT_EQ(decoded(invoke(action(*ann, "set-membership"), {{"photo_ids", Json::array()}})),
            PhotosAction(SetPersonMembership{"Ann", {}}));
  EXPECT_TRUE(action(*ann, "remove-person").is_destructive());
  // Collection order: folders, people (byte order), tags; after the photographs.
  std::vector<std::string> ids = child_ids(lib);
  // Both photographs share one folder, so the collections add four resources in all: one folder,
  // two people and one tag.
  std::vector<std::string> tail(ids.end() - 4, ids.end());
  EXPECT_EQ(tail, (std::vector<std::string>{
                      label_key("photos.folder:", "Trips"), label_key("photos.person:", "Ann"),
                      label_key("photos.person:", "Bo"), label_key("photos.tag:", "sea")}));
  // Indexes 0 to 5 are the fixed sections, so the first photograph comes at 6.
  EXPECT_EQ(ids[6], a.id);
}

TEST(PhotosCatalogue, LibraryEncoders) {
  Resource lib = library_resource(PhotoLibrary{}, kReady);
  // Fills in what the action requires, a photograph id and the five apply flags, so that each case
  // states only what it tests. A flag that is not given is set to false, which must decode as
  // Keep.
  auto batch = [&](Json args) {
    args["photo_ids"] = Json::array({"photos.photo:a"});
    for (auto flag :
         {"apply_folder", "apply_people", "apply_tags", "apply_captured_at", "apply_location"}) {
      if (!args.contains(flag)) args[flag] = false;
    }
    return std::get<SetMetadataBatch>(decoded(invoke(action(lib, "set-metadata-batch"), args)));
  };
  // Setting the people to a blank text leaves no labels, and the result is Clear, not a Set with
  // an empty list.
  auto b = batch({{"apply_people", true}, {"people_mode", "set"}, {"people", " "}});
  EXPECT_EQ(b.people, LabelListChange(Clear{}));
  // Adding without any labels stays an Add with an empty list; it must not turn into Clear, which
  // would wipe the existing labels.
  b = batch({{"apply_people", true}, {"people_mode", "add"}});
  EXPECT_EQ(b.people, LabelListChange(Add{}));
  // The text is split at commas, each part is trimmed and empty parts are dropped, so "a, ,b "
  // gives a and b. No mode is given, and the operation falls back to Set.
  b = batch({{"apply_tags", true}, {"tags", "a, ,b "}});
  EXPECT_EQ(b.tags, LabelListChange(Set<std::vector<std::string>>{{"a", "b"}}));
  // The captured date is applied without a value and so is cleared, while people, whose flag is
  // false, is kept.
  b = batch({{"apply_folder", true}, {"folder", " F "}, {"apply_captured_at", true}});
  EXPECT_EQ(b.folder, (MetadataChange<std::string>(Set<std::string>{"F"})));
  EXPECT_EQ(b.captured_at, (MetadataChange<std::string>(Clear{})));
  EXPECT_EQ(b.people, LabelListChange(Keep{}));
  b = batch({{"apply_location", true}, {"latitude", 1}, {"longitude", 2}, {"place", " Home "}});
  EXPECT_EQ(b.location,
            (MetadataChange<PhotoLocation>(Set<PhotoLocation>{location(1, 2, "Home")})));
  // A latitude without a longitude does not make a location, so applying it clears the shared one.
  b = batch({{"apply_location", true}, {"latitude", 1}});
  EXPECT_EQ(b.location, (MetadataChange<PhotoLocation>(Clear{})));

  EXPECT_EQ(
      decoded(invoke(action(lib, "create-album"), {{"id", " photos.album:x "}, {"name", "X"}})),
      PhotosAction(SaveAlbum{"photos.album:x", "X", {}, true}));
  // A non-string id becomes a NUL, which the action's checks reject.
  Json mixed = Json::array({1, "photos.photo:a"});
  // The bad element keeps its place in the list, so the ids after it do not shift and the batch as
  // a whole can be refused below.
  EXPECT_EQ(photo_id_list(&mixed)[0], std::string(1, '\0'));
  crdt::Document doc;
  auto status =
      apply_photos_action(SetFavorites{{std::string(1, '\0'), "photos.photo:a"}, true}, doc);
  EXPECT_EQ(status.error().message(), "favorite batch must contain unique, valid photograph ids");
  // The id list is the first declared parameter. The text pins its limits, among them 1 to 256
  // unique ids for a batch.
  const auto* ids = action(lib, "set-favorites").params()[0].constraints();
  EXPECT_EQ(
      ids->dump(),
      R"({"type":"array","minItems":1,"maxItems":256,"uniqueItems":true,"items":{"type":"string","minLength":1,"maxLength":4096}})");
}

TEST(PhotosCatalogue, AlbumResourceActions) {
  PhotoLibrary library;
  library.albums = {{"photos.album:trip", "Trip", {"photos.photo:a", "photos.photo:b"}}};
  Resource lib = library_resource(library, kReady);
  const Resource* album = find(lib, "photos.album:trip");
  ASSERT_TRUE(album);
  EXPECT_EQ(album->children()[0].label(), "2 photographs");
  EXPECT_EQ(action_keys(*album),
            (std::vector<std::string>{"open", "remove", "rename", "set-membership", "save"}));
  // The album id comes from the resource, the name is trimmed, and the last field is false because
  // the album already exists.
  EXPECT_EQ(decoded(invoke(action(*album, "save"),
                           {{"name", " T "}, {"photo_ids", Json::array({"photos.photo:a"})}})),
            PhotosAction(SaveAlbum{"photos.album:trip", "T", {"photos.photo:a"}, false}));
}

TEST(PhotosCatalogue, LargeLibraryStaysWithinItsCaps) {
  PhotoLibrary library;
  const size_t n = 100000;
  library.photos.reserve(n);
  // The moduli give more distinct values than each cap allows: 100 tags, 50 people, 30 folders and
  // 80 places against 24. Years and months repeat together every 60 photographs, giving 60 months,
  // and adding the day gives 420 dates against a cap of 48.
  for (size_t i = 0; i < n; ++i) {
    LibraryPhoto p = photo_from_image(image("p" + std::to_string(i)));
    p.favorite = i % 2 == 0;
    p.tags = {"tag" + std::to_string(i % 100)};
    p.people = {"person" + std::to_string(i % 50)};
    p.folder = "folder" + std::to_string(i % 30);
    char day[16];
    // Days run from 1 to 28, so the date is valid in every month, and ten characters plus the
    // terminator fit in the buffer.
    std::snprintf(day, sizeof day, "%04zu-%02zu-%02zu", 1990 + i % 30, 1 + i % 12, 1 + i % 28);
    p.captured_at = day;
    p.location = location(static_cast<double>(i % 80), 0, "L" + std::to_string(i % 40));
    library.photos.push_back(std::move(p));
  }
  for (int i = 0; i < 40; ++i)
    library.albums.push_back({"photos.album:" + std::to_string(i), "A", {}});
  Resource lib = library_resource(library, kReady);
  size_t resources = 0;
  // The comma expression counts the resource and then returns true for the walk.
  vorn_actions::resource::walk({lib}, [&](const Resource&) { return ++resources, true; });
  EXPECT_LT(resources, 2000u);
  // Every second photograph of the 100000 is a favourite, so the full total shows although only 48
  // photographs are listed.
  EXPECT_EQ(find(lib, "photos.favorites#count")->label(), "50000 photographs");
  EXPECT_EQ(find(lib, "photos.timeline#count")->label(), "100000 photographs");
  EXPECT_EQ(find(lib, "photos.places#count")->label(), "100000 located photographs");
  EXPECT_EQ(find(lib, "photos.people#approved-count")->label(), "50 approved people");
  EXPECT_EQ(find(lib, "photos.albums")->children().size(), 25u);
  EXPECT_EQ(find(lib, "photos.places")->children().size(), 25u);
  // One count, 24 months and 48 days: both period lists are filled to their caps.
  EXPECT_EQ(find(lib, "photos.timeline")->children().size(), 1u + 24u + 48u);
  size_t photos = 0, tags = 0;
  for (const auto& c : lib.children()) {
    photos += c.kind() == "photos.photo";
    tags += c.kind() == "photos.tag";
  }
  EXPECT_EQ(photos, 48u);
  EXPECT_EQ(tags, 24u);
  // In byte order tag0 comes first, so it is among the 24 tags shown. Its count covers the whole
  // library: 100000 photographs over 100 tags give 1000 each.
  EXPECT_EQ(find(lib, label_key("photos.tag:", "tag0"))->children()[0].label(), "1000 photographs");
}

// Every resource's id, kind, label and action keys, depth first.
std::string outline(const Resource& r) {
  // The nested outlines follow in child order, so comparing two strings also catches a difference
  // in order. Descriptions, parameters and payloads are not part of it.
  std::string out = r.id() + " " + r.kind() + " " + r.label() + " [";
  for (const auto& a : r.actions()) out += a.id() + ",";
  out += "]\n";
  for (const auto& c : r.children()) out += outline(c);
  return out;
}

// The catalogue read from a settled document (counts from the registers and the
// metadata index, the listed photographs alone assembled) is the one built from
// the whole library as read.
TEST(PhotosCatalogue, DocumentCatalogueMatchesTheReadLibrary) {
  // 40 photographs show every one (the unlisted one last); 60 show the first 48.
  for (int n : {40, 60}) {
    crdt::Document doc;
    PhotoLibrary library;
    for (int i = 0; i < n; ++i) {
      LibraryPhoto p = photo_from_image(image("p" + std::to_string(i)));
      p.favorite = i % 3 == 0;
      p.folder = "f" + std::to_string(i % 4);
      p.people = {"person" + std::to_string(i % 5)};
      p.tags = {"t" + std::to_string(i % 7), "u"};
      // Every fourth photograph has no date. For the others the month runs from 01 to 09 and the
      // day from 10 to 19; i = 1 gives 2024-02-11.
      if (i % 4 != 3) {
        p.captured_at = "2024-0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10);
      }
      if (i % 5 == 0) p.location = location(i, 2 * i, "L" + std::to_string(i % 2));
      // An out-of-range latitude, so both routes must agree on leaving this photograph out of the
      // places.
      if (i == 7) p.location = location(95, 0, "Nowhere");
      if (i % 6 == 0) {
        ImageAnalysis a;
        a.objects = {"ball"};
        a.pets = {"dog"};
        a.provenance = provenance("local-vision", hex64('a'));
        p.analysis = a;
      }
      library.photos.push_back(std::move(p));
    }
    library.albums = {{"photos.album:a", "A", {library.photos[0].id}}, {"photos.album:b", "B", {}}};
    auto lib = ensure_library(doc);
    write_library(doc, *lib, PhotoLibrary{}, library);
    // Removed photographs (one a favourite, labelled and located), a favourite unset,
    // a removed album.
    PhotoLibrary next = library;
    // Index 10 is erased before index 0 so that both refer to the original positions. Afterwards
    // photos[2] is the original number 3, a favourite since 3 is divisible by 3, and so unsetting
    // it changes a stored value.
    next.photos.erase(next.photos.begin() + 10);
    next.photos.erase(next.photos.begin());
    next.photos[2].favorite = false;
    next.albums.pop_back();
    write_library(doc, *lib, library, next);
    // A photograph that only `photo_core` lists comes after the ordered ones.
    LibraryPhoto unlisted = photo_from_image(image("unlisted", 'e'));
    // Writing to this map directly bypasses write_library, which leaves the photograph without a
    // place in the stored order.
    auto core = *store::child(doc, *lib, "photo_core", crdt::ObjType::kMap);
    ASSERT_TRUE(
        doc.put(core, unlisted.id, crdt::ScalarValue::str(to_json_text(unlisted.image))).ok());
    doc.commit(0);
    ASSERT_TRUE(settled_library(doc));

    auto tree = photos_resources(doc, kReady);
    ASSERT_EQ(tree.size(), 1u);
    EXPECT_EQ(outline(tree[0]), outline(library_resource(read_library(doc), kReady))) << n;
    // Two photographs were removed and one unlisted one was added, so n - 1 remain.
    EXPECT_EQ(find(tree[0], "photos.timeline#count")->label(),
              std::to_string(n - 1) + " photographs");
    // For n = 40 there are 39 photographs, all within the cap of 48. For n = 60 there are 59, and
    // the unlisted one, being last, falls outside it.
    EXPECT_EQ(find(tree[0], unlisted.id) != nullptr, n == 40);
  }
}

// Registers with concurrent values, whose winner does not parse: the catalogue
// reads the first value that does, as read_library does.
TEST(PhotosCatalogue, DocumentCatalogueReadsPastAnUnreadableWinner) {
  crdt::Document doc;
  ASSERT_TRUE(doc.set_actor(crdt::ActorId("a")).ok());
  PhotoLibrary library;
  // Four photographs, one for each register that is put into conflict below.
  for (int i = 0; i < 4; ++i)
    library.photos.push_back(photo_from_image(image("p" + std::to_string(i))));
  auto lib = ensure_library(doc);
  write_library(doc, *lib, PhotoLibrary{}, library);
  doc.commit(0);
  // The fork is taken after the commit, so both copies share the same base and the writes that
  // follow are concurrent.
  crdt::Document other = doc.fork();
  ASSERT_TRUE(other.set_actor(crdt::ActorId("b")).ok());  // "b" wins the conflicts
  // Each call writes one register and commits it in the given copy. Below, doc always receives the
  // readable value and other the unreadable one.
  auto put = [&](crdt::Document& d, std::string_view map, const std::string& id, std::string text) {
    auto m = *store::child(d, *lib, map, crdt::ObjType::kMap);
    ASSERT_TRUE(d.put(m, id, crdt::ScalarValue::str(std::move(text))).ok());
    d.commit(0);
  };
  const auto& ids = library.photos;
  put(doc, "photo_captured_at", ids[0].id, "\"2020-05-06T10:00:00Z\"");
  put(other, "photo_captured_at", ids[0].id, "not json");
  put(doc, "photo_favorite", ids[1].id, "true");
  put(other, "photo_favorite", ids[1].id, "maybe");
  put(doc, "photo_core", ids[2].id, to_json_text(ids[2].image));
  put(other, "photo_core", ids[2].id, "not a record");
  put(doc, "photo_location", ids[3].id, to_json_text(std::optional(location(1, 2, "L"))));
  put(other, "photo_location", ids[3].id, "[]");
  ASSERT_TRUE(doc.merge(other).ok());
  // Two values for the same key confirm that the merge kept both sides; without a real conflict
  // the test would prove nothing.
  ASSERT_EQ(
      doc.get_all(*store::child(doc, *lib, "photo_core", crdt::ObjType::kMap), ids[2].id).size(),
      2u);
  ASSERT_TRUE(settled_library(doc));

  auto tree = photos_resources(doc, kReady);
  ASSERT_EQ(tree.size(), 1u);
  EXPECT_EQ(outline(tree[0]), outline(library_resource(read_library(doc), kReady)));
  // Each number depends on reading past the winner: the favourite and the location would otherwise
  // be lost, and the total of 4 includes the photograph whose core record is in conflict.
  EXPECT_EQ(find(tree[0], "photos.favorites#count")->label(), "1 photographs");
  EXPECT_EQ(find(tree[0], "photos.timeline#count")->label(), "4 photographs");
  EXPECT_EQ(find(tree[0], "photos.places#count")->label(), "1 located photographs");
}

TEST(PhotosCatalogue, ClaimsAndOpenImageComeFirst) {
  crdt::Document doc;
  // An empty document is not claimed as a photos document; applying the first import is what makes
  // it one.
  EXPECT_FALSE(claims_photos(doc));
  ASSERT_TRUE(apply_photos_action(ImportPhoto{photo("A", 'a')}, doc).ok());
  EXPECT_TRUE(claims_photos(doc));
  auto tree = photos_resources(doc, kReady);
  // The import also leaves the photograph open, so its image resource comes first and the library
  // second.
  ASSERT_EQ(tree.size(), 2u);
  EXPECT_EQ(tree[0].kind(), "photos.image");
  EXPECT_EQ(tree[1].id(), "photos.library");
  // The survey takes every action of the tree.
  EXPECT_GT(vorn_actions::door::survey(tree).size(), 30u);
}

}  // namespace
}  // namespace photos
