/*
 * Runs each kind of photos action against a small seeded document and reads the result back
 * through the document layer. The fixture commits its starting library first, so the count of
 * pending operations later measures what an action staged. One table covers refusals, where the
 * message must match and the document must stay as it was. The remaining tests apply actions in
 * sequence, with later steps relying on the state left by earlier ones. One of them replays a list
 * of actions on two storage layouts and compares the outcomes, and the last goes through the
 * registry and decoder instead of calling apply directly.
 */
#include "apps/photos/src/apply.h"

#include <gtest/gtest.h>

#include "apps/photos/src/codec.h"
#include "apps/photos/src/doc.h"
#include "apps/photos/src/test_support.h"

namespace photos {
namespace {

using namespace testing;

// Seeds three photographs in a fixed order, so tests can index them: 0 is Beach ('a'), 1 is Hill
// ('b'), 2 is Lake ('c'). Ann is on the first two and Bo only on Hill. Beach has a location set by
// a user, Hill one from EXIF and Lake none, which the refresh and clear-location cases depend on.
// The album "trip" holds a and b. Changing any of this shifts the expected values in several
// tests.
class PhotosApply : public ::testing::Test {
 protected:
  void SetUp() override {
    PhotoLibrary library;
    LibraryPhoto a = photo("Beach", 'a');
    a.people = {"Ann"};
    a.location = location(1, 2, "Home", "user");
    LibraryPhoto b = photo("Hill", 'b');
    b.people = {"Ann", "Bo"};
    b.location = location(3, 4, std::nullopt, "exif");
    library.photos = {a, b, photo("Lake", 'c')};
    library.albums = {{"photos.album:trip", "Trip", {a.id, b.id}}};
    auto lib = ensure_library(doc_);
    write_library(doc_, *lib, PhotoLibrary{}, library);
    write_edits(doc_, Edits{});
    // Committing here empties the open transaction. Without it the seed writes would be counted by
    // pending_ops() and the tests that expect 0 or 1 would fail.
    doc_.commit(0);
  }

  vorn::Status apply(const PhotosAction& action) { return apply_photos_action(action, doc_); }
  PhotoLibrary library() const { return read_library(doc_); }
  // Gives the same id that photo() assigns for the same letter, so id('b') finds Hill. No seeded
  // photograph uses 'z', which is why id('z') serves as the missing one.
  static std::string id(char c) { return "photos.photo:" + hex64(c); }

  crdt::Document doc_;
};

// Pairs each invalid action with the exact message it must produce. The messages are compared as
// whole strings, so a change of wording in the apply code has to be repeated here.
TEST_F(PhotosApply, RejectionsCarryTheirMessageAndChangeNothing) {
  ImageAnalysis foreign;
  foreign.description = "x";
  // The provenance carries the hash for 'f' while the cases apply it to photograph 'a', so the
  // analysis is well formed but belongs to other content.
  foreign.provenance = provenance("local-description", hex64('f'));
  LibraryPhoto misnamed = photo("New", 'd');
  // The id no longer corresponds to the image's content, which is enough for the import to be
  // refused.
  misnamed.id = "photos.photo:other";
  LibraryPhoto too_big = photo("Big", 'e');
  // 8193 by 4096 is 33,558,528 pixels, and the import case expects dimensions of this size to be
  // refused.
  too_big.image.width = 8193;
  too_big.image.height = 4096;
  // The 257 ids are all different, so it is the size of the batch that gets refused and not a
  // duplicate. None of them is in the library either, yet the expected message is the one about
  // the batch, which shows that the batch is checked before its photographs are looked up.
  std::vector<std::string> many(257);
  for (size_t i = 0; i < many.size(); ++i) many[i] = "photos.photo:" + std::to_string(i);

  // Each entry breaks one rule. The first crop starts at 0.5 and is 0.6 wide, so it ends at 1.1,
  // outside the image; the third has no width; the second asks for turn 4 where 0 to 3 are
  // allowed. Latitude 91 and longitude 181 lie one degree past their limits. The batch form wants
  // a date that is already canonical and refuses "2024:05:01", although a metadata refresh
  // converts EXIF separators. A valid id that is unknown gets a "no longer in the library"
  // message, distinct from the one for a malformed id.
  const std::pair<PhotosAction, std::string> cases[] = {
      {SetEdits{{0.5, 0, 0.6, 1}, 0},
       "photo edits must name a non-empty crop inside the image and a quarter turn from 0 to 3"},
      {SetEdits{{0, 0, 1, 1}, 4},
       "photo edits must name a non-empty crop inside the image and a quarter turn from 0 to 3"},
      {SetEdits{{0, 0, 0, 1}, 0},
       "photo edits must name a non-empty crop inside the image and a quarter turn from 0 to 3"},
      {ImportPhoto{misnamed}, "photo metadata must be canonical, portable, and bounded"},
      {ImportPhoto{too_big}, "photo metadata must be canonical, portable, and bounded"},
      {ImportPhoto{photo_from_image(image("No content"))},
       "photo metadata must be canonical, portable, and bounded"},
      {RefreshImportedMetadata{id('a'), "2024-02-30", std::nullopt},
       "reindexed capture time is not valid EXIF or ISO metadata"},
      {RefreshImportedMetadata{id('a'), std::nullopt, location(1, 2, {}, "user")},
       "reindexed metadata must be valid local EXIF metadata"},
      {RefreshImportedMetadata{id('z'), std::nullopt, std::nullopt},
       "that photograph is no longer in the library"},
      {SelectPhoto{" "}, "photograph resource id is invalid or too long"},
      {SelectPhoto{"photos.photo:\x01"}, "photograph resource id is invalid or too long"},
      {RemovePhoto{id('z')}, "that photograph is no longer in the library"},
      {SetFavorite{std::string(4097, 'x'), true}, "photograph resource id is invalid or too long"},
      {SetFavorite{id('z'), true}, "that photograph is no longer in the library"},
      {SetFavorites{{}, true}, "favorite batch must contain unique, valid photograph ids"},
      {SetFavorites{many, true}, "favorite batch must contain unique, valid photograph ids"},
      {SetFavorites{{id('a'), id('a')}, true},
       "favorite batch must contain unique, valid photograph ids"},
      {SetFavorites{{id('a'), id('z')}, true}, "a selected photograph is no longer in the library"},
      {SetMetadata{id('a'), {}, {}, {}, "yesterday"},
       "capture date/time must be a valid ISO 8601 value"},
      {SetMetadata{id('a'), " ", {}, {}, {}},
       "photo metadata must be short, non-empty labels without duplicates"},
      {SetMetadata{id('a'), {}, {"Ann", "Ann"}, {}, {}},
       "photo metadata must be short, non-empty labels without duplicates"},
      {SetMetadataBatch{{id('a')}, Keep{}, Keep{}, Keep{}, Set<std::string>{"2024:05:01"}, Keep{}},
       "capture date/time must be a valid canonical ISO 8601 value"},
      {SetMetadataBatch{
           {id('a')}, Keep{}, Add{{"Ann"}}, Keep{}, Keep{}, Set<PhotoLocation>{location(91, 0)}},
       "batch metadata must be short, valid, and free of duplicate labels"},
      {SetMetadataBatch{{id('a'), id('z')}, Keep{}, Keep{}, Keep{}, Keep{}, Keep{}},
       "a selected photograph is no longer in the library"},
      {SetPersonMembership{"Ann\n", {}},
       "person membership must name a short label and unique valid photograph ids"},
      {SetPersonMembership{"Ann", {id('z')}},
       "a person membership photograph is no longer in the library"},
      {RenamePerson{"Ann", ""},
       "person labels must be short, non-empty, and free of control characters"},
      {RenamePerson{"Cy", "Di"}, "that person is no longer in the shared library"},
      {RemovePerson{"Cy"}, "that person is no longer in the shared library"},
      {SetImageAnalysis{id('a'), foreign},
       "analysis provenance does not name this photograph's content"},
      {SetImageAnalysis{id('a'), ImageAnalysis{}},
       "image analysis must be compact, explicitly shared, and carry safe provenance"},
      {MergeImageAnalysis{id('a'), foreign},
       "analysis components do not name this photograph's content"},
      {SetPhotoLocation{id('a'), location(0, 181)},
       "a shared location needs finite WGS-84 coordinates, an explicit shared scope, and safe "
       "provenance"},
      {ClearPhotoLocation{id('c')}, "that photograph does not have a shared location"},
      {CreateAlbum{"photos.album:a b", "X"}, "an album needs an id and a name"},
      {CreateAlbum{"photos.album:trip", "X"}, "that album already exists"},
      {RenameAlbum{"photos.album:trip", " "}, "an album needs a name"},
      {RenameAlbum{"photos.album:gone", "X"}, "that album is no longer in the library"},
      {RemoveAlbum{"album:trip"}, "that album id is invalid"},
      {RemoveAlbum{"photos.album:gone"}, "that album is no longer in the library"},
      {SetAlbumMembership{"photos.album:trip", {id('a'), id('a')}},
       "album membership contains an unknown or duplicate photograph"},
      {SetAlbumMembership{"photos.album:gone", {}}, "that album is no longer in the library"},
      {SaveAlbum{"photos.album:trip", "Trip", {}, true}, "that album already exists"},
      {SaveAlbum{"photos.album:gone", "Gone", {}, false}, "that album is no longer in the library"},
  };
  // One dump, taken before the loop, serves for every case: a refused action changes nothing, so
  // all cases start from the same state. A case that did write would also make the later
  // comparisons fail.
  const std::string before = doc_.debug_dump();
  for (const auto& [action, message] : cases) {
    auto status = apply(action);
    // This must stop the test when an action is accepted, because the next line reads the error of
    // the status.
    ASSERT_FALSE(status.ok()) << to_json_text(action);
    EXPECT_EQ(status.error().message(), message) << to_json_text(action);
    // Counting staged operations is a separate check from the dump: it catches a write that was
    // staged even if the dumped text came out equal.
    EXPECT_EQ(doc_.pending_ops(), 0u) << to_json_text(action);
    EXPECT_EQ(doc_.debug_dump(), before) << to_json_text(action);
  }
}

// The three-quarter turn is stored first so that the selection has edits to reset. Opening another
// photograph must not carry the previous one's crop or turn over.
TEST_F(PhotosApply, EditsAndSelection) {
  ASSERT_TRUE(apply(SetEdits{{0, 0, 1, 1}, 3}).ok());
  EXPECT_EQ(read_edits(doc_), (Edits{{0, 0, 1, 1}, 3}));
  ASSERT_TRUE(apply(SelectPhoto{id('b')}).ok());
  EXPECT_EQ(read_open_image(doc_), image("Hill", 'b'));
  EXPECT_EQ(read_edits(doc_), Edits{});
}

// Covers both outcomes of an import: a new id is appended at the end of the library, and a known
// id adds nothing. In both the photograph ends up open.
TEST_F(PhotosApply, ImportAddsOnceAndOpens) {
  LibraryPhoto fresh = photo("New", 'd');
  fresh.tags = {"new"};
  ASSERT_TRUE(apply(ImportPhoto{fresh}).ok());
  EXPECT_EQ(library().photos.back(), fresh);
  EXPECT_EQ(read_open_image(doc_), fresh.image);
  // An id that exists keeps the stored photograph and still opens it.
  LibraryPhoto again = photo("Beach", 'a');
  again.image.name = "Beach";
  // The incoming copy differs from the stored one in this flag, which makes it visible which of
  // the two is kept.
  again.favorite = true;
  doc_.commit(0);
  ASSERT_TRUE(apply(ImportPhoto{again}).ok());
  EXPECT_FALSE(library().photos[0].favorite);
  EXPECT_EQ(read_open_image(doc_), library().photos[0].image);
}

// Removal has to clean up three places besides the entry itself: the open image is closed, the
// edits go back to their defaults, and the album "trip" shrinks from a and b to b alone. Opening
// and editing the photograph first gives each of these something to undo.
TEST_F(PhotosApply, RemovingTheOpenPhotoClosesIt) {
  ASSERT_TRUE(apply(SelectPhoto{id('a')}).ok());
  ASSERT_TRUE(apply(SetEdits{{0, 0, 0.5, 0.5}, 1}).ok());
  ASSERT_TRUE(apply(RemovePhoto{id('a')}).ok());
  EXPECT_EQ(read_open_image(doc_), std::nullopt);
  EXPECT_EQ(read_edits(doc_), Edits{});
  EXPECT_EQ(library().photos.size(), 2u);
  EXPECT_EQ(library().albums[0].photo_ids, std::vector<std::string>{id('b')});
}

// A refresh fills in a capture time only where there is none, and replaces a location only if it
// did not come from a person. Lake gets its date first, so all three photographs can receive the
// same refresh and still end up differently.
TEST_F(PhotosApply, RefreshKeepsWhatThePersonSet) {
  ASSERT_TRUE(apply(SetMetadata{id('c'), {}, {}, {}, "2020-01-01"}).ok());
  auto exif = location(5, 6, {}, "exif");
  for (char c : {'a', 'b', 'c'}) {
    // The time is passed in EXIF spelling and comes back as "2024-05-01T10:20:30", so the action
    // stores the canonical form.
    ASSERT_TRUE(apply(RefreshImportedMetadata{id(c), "2024:05:01 10:20:30", exif}).ok());
  }
  auto lib = library();
  EXPECT_EQ(lib.photos[0].captured_at, "2024-05-01T10:20:30");
  EXPECT_EQ(lib.photos[0].location, location(1, 2, "Home", "user"));  // set by a person
  EXPECT_EQ(lib.photos[1].location, exif);                            // earlier EXIF replaced
  EXPECT_EQ(lib.photos[2].captured_at, "2020-01-01");                 // already set
  EXPECT_EQ(lib.photos[2].location, exif);
  // A refresh that brings no location removes one that came from EXIF; absence here means the file
  // no longer has it, not "leave as is".
  ASSERT_TRUE(apply(RefreshImportedMetadata{id('b'), std::nullopt, std::nullopt}).ok());
  EXPECT_EQ(library().photos[1].location, std::nullopt);
}

// The id list is the complete membership of a label, so an empty list takes the label off every
// photograph. Labels are trimmed before use: " Cy " is stored as "Cy".
TEST_F(PhotosApply, PeopleMembershipRenameAndRemoval) {
  ASSERT_TRUE(apply(SetPersonMembership{" Cy ", {id('a'), id('c')}}).ok());
  EXPECT_EQ(library().photos[2].people, std::vector<std::string>{"Cy"});
  ASSERT_TRUE(apply(SetPersonMembership{"Cy", {}}).ok());
  for (const auto& p : library().photos)
    EXPECT_EQ(std::count(p.people.begin(), p.people.end(), "Cy"), 0);
  // Renaming onto a label a photograph carries merges it.
  ASSERT_TRUE(apply(RenamePerson{"Bo", "Ann"}).ok());
  // Hill had Ann and Bo. Renaming Bo to Ann would give Ann twice, so the label must be kept once.
  EXPECT_EQ(library().photos[1].people, std::vector<std::string>{"Ann"});
  // Clears the operations of the earlier steps, so that the count below belongs to the rename
  // alone.
  doc_.commit(0);
  // "Ann " trims to "Ann", which makes source and target equal. That is accepted as a success and
  // stages nothing.
  ASSERT_TRUE(apply(RenamePerson{"Ann ", "Ann"}).ok());
  EXPECT_EQ(doc_.pending_ops(), 0u);
  ASSERT_TRUE(apply(RemovePerson{"Ann"}).ok());
  for (const auto& p : library().photos) EXPECT_TRUE(p.people.empty());
}

// Guards the cost of the most frequent kind of small change: on a settled library, flipping a
// favorite stages one operation, and setting the value it already has stages none.
TEST_F(PhotosApply, FavoriteOnASettledLibraryWritesOneRegister) {
  ASSERT_TRUE(settled_library(doc_));
  ASSERT_TRUE(apply(SetFavorite{id('b'), true}).ok());
  EXPECT_EQ(doc_.pending_ops(), 1u);
  EXPECT_TRUE(library().photos[1].favorite);
  doc_.commit(0);
  ASSERT_TRUE(apply(SetFavorite{id('b'), true}).ok());
  EXPECT_EQ(doc_.pending_ops(), 0u);
  // Without a settled library map the whole library is read and written.
  crdt::Document earlier;
  PhotoLibrary lib;
  lib.photos = {photo("A", 'a')};
  // Storing the library as one JSON string under "library" reproduces the earlier layout, for
  // which settled_library finds no map.
  ASSERT_TRUE(
      earlier.put(crdt::ObjId::root(), "library", crdt::ScalarValue::str(to_json_text(lib))).ok());
  EXPECT_FALSE(settled_library(earlier));
  ASSERT_TRUE(apply_photos_action(SetFavorites{{id('a')}, true}, earlier).ok());
  // The action has migrated the document as a side effect: the string is gone and a settled
  // library map is in its place, with the favorite already set.
  EXPECT_TRUE(settled_library(earlier));
  EXPECT_TRUE(read_library(earlier).photos[0].favorite);
}

// Each batch field says separately whether to keep, set, clear, add or remove. For Beach, Ann plus
// the added Cy and Ann gives Ann, Cy. Hill goes from Ann, Bo to Ann, Bo, Cy and then loses Ann in
// the second batch, leaving Bo, Cy. That second batch names only Hill, so clearing the date there
// leaves Beach's date in place.
TEST_F(PhotosApply, FavoritesAndBatchMetadata) {
  ASSERT_TRUE(apply(SetFavorites{{id('a'), id('c')}, true}).ok());
  auto lib = library();
  EXPECT_TRUE(lib.photos[0].favorite);
  EXPECT_FALSE(lib.photos[1].favorite);
  EXPECT_TRUE(lib.photos[2].favorite);
  ASSERT_TRUE(apply(SetMetadataBatch{{id('a'), id('b')},
                                     Set<std::string>{"Trips"},
                                     Add{{"Cy", "Ann"}},
                                     Set<std::vector<std::string>>{{"x", "y"}},
                                     Set<std::string>{"2024-05-01"},
                                     Clear{}})
                  .ok());
  ASSERT_TRUE(
      apply(SetMetadataBatch{{id('b')}, Keep{}, Remove{{"Ann"}}, Keep{}, Clear{}, Keep{}}).ok());
  lib = library();
  EXPECT_EQ(lib.photos[0].folder, "Trips");
  EXPECT_EQ(lib.photos[0].people, (std::vector<std::string>{"Ann", "Cy"}));
  EXPECT_EQ(lib.photos[0].tags, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(lib.photos[0].captured_at, "2024-05-01");
  EXPECT_EQ(lib.photos[0].location, std::nullopt);
  EXPECT_EQ(lib.photos[1].people, (std::vector<std::string>{"Bo", "Cy"}));
  EXPECT_EQ(lib.photos[1].captured_at, std::nullopt);
  // Lake was in neither batch, so its folder must still be unset.
  EXPECT_EQ(lib.photos[2].folder, std::nullopt);
}

// Text recognition and vision are merged as separate components, each with its own provenance.
// Adding one keeps the other, and repeating one replaces just its own values: "EXIT" becomes
// "ENTRY" while the umbrella stays. Both provenances name the hash of 'a', without which the merge
// would be refused.
TEST_F(PhotosApply, AnalysisMergesByComponent) {
  ImageAnalysis ocr;
  ocr.ocr_text = "EXIT";
  ocr.provenance = provenance("local-ocr", hex64('a'));
  ImageAnalysis vision;
  vision.description = "a beach";
  vision.objects = {"umbrella"};
  vision.provenance = provenance("local-vision", hex64('a'));
  ASSERT_TRUE(apply(MergeImageAnalysis{id('a'), ocr}).ok());
  ASSERT_TRUE(apply(MergeImageAnalysis{id('a'), vision}).ok());
  auto stored = *library().photos[0].analysis;
  EXPECT_EQ(stored.ocr_text, "EXIT");
  EXPECT_EQ(stored.description, "a beach");
  EXPECT_EQ(stored.vision_provenance, vision.provenance);
  ocr.ocr_text = "ENTRY";
  ASSERT_TRUE(apply(MergeImageAnalysis{id('a'), ocr}).ok());
  stored = *library().photos[0].analysis;
  EXPECT_EQ(stored.ocr_text, "ENTRY");
  EXPECT_EQ(stored.objects, std::vector<std::string>{"umbrella"});
  // Setting the analysis to nothing drops all components together, unlike a merge.
  ASSERT_TRUE(apply(SetImageAnalysis{id('a'), std::nullopt}).ok());
  EXPECT_EQ(library().photos[0].analysis, std::nullopt);
}

// "trip" sits at index 0, so new albums appear from index 1 on in order of creation. Names are
// trimmed, and members keep the order given: c before a, although the library lists a first.
TEST_F(PhotosApply, Albums) {
  ASSERT_TRUE(apply(CreateAlbum{"photos.album:new", "  New  "}).ok());
  EXPECT_EQ(library().albums[1], (Album{"photos.album:new", "New", {}}));
  ASSERT_TRUE(apply(RenameAlbum{"photos.album:new", "Newer"}).ok());
  ASSERT_TRUE(apply(SetAlbumMembership{"photos.album:new", {id('c'), id('a')}}).ok());
  EXPECT_EQ(library().albums[1], (Album{"photos.album:new", "Newer", {id('c'), id('a')}}));
  // The last field of SaveAlbum chooses between creating (true, the id must be new) and replacing
  // (false, the id must exist). The second save swaps both the name and the members, so the empty
  // list leaves the album without b.
  ASSERT_TRUE(apply(SaveAlbum{"photos.album:x", " X ", {id('b')}, true}).ok());
  ASSERT_TRUE(apply(SaveAlbum{"photos.album:x", "Y", {}, false}).ok());
  EXPECT_EQ(library().albums[2], (Album{"photos.album:x", "Y", {}}));
  ASSERT_TRUE(apply(RemoveAlbum{"photos.album:trip"}).ok());
  EXPECT_EQ(library().albums.size(), 2u);
  // Latitude -90 and longitude 180 are accepted: the limits belong to the valid range.
  ASSERT_TRUE(apply(SetPhotoLocation{id('c'), location(-90, 180, "Pole")}).ok());
  ASSERT_TRUE(apply(ClearPhotoLocation{id('c')}).ok());
  EXPECT_EQ(library().photos[2].location, std::nullopt);
}

// A settled library is read and written in part; a library in the earlier layout
// is read and written whole (and migrated). Both give every action the same
// outcome and effect, and the partial writes keep the metadata index as a rebuild
// from the whole library would.
TEST_F(PhotosApply, PartialAndWholeLibraryWritesAgree) {
  // Dune brings a folder, a tag and two people, so importing it and changing it later touches
  // several kinds of metadata index entry.
  LibraryPhoto d = photo("Dune", 'd');
  d.people = {"Ann", "Di"};
  d.tags = {"sand"};
  d.folder = "Trips";
  ImageAnalysis seen;
  seen.description = "a dog";
  seen.objects = {"ball"};
  seen.pets = {"dog"};
  seen.provenance = provenance("local-vision", hex64('a'));
  ImageAnalysis text;
  text.ocr_text = "EXIT";
  text.provenance = provenance("local-ocr", hex64('a'));
  // The order matters, since each action runs on the state left by those before it. Hill is
  // selected just before it is removed, which covers closing the open image. Some entries are
  // meant to fail: removing Hill or Cy a second time, and giving an album the unknown id 'z'.
  // Those check that both layouts refuse with the same message.
  const PhotosAction actions[] = {
      ImportPhoto{d},
      ImportPhoto{photo("Beach", 'a')},
      SelectPhoto{id('b')},
      RemovePhoto{id('b')},
      RemovePhoto{id('b')},
      SetMetadata{id('a'), "Home", {"Ann", "Cy"}, {"sea", "sun"}, "2024:05:01 10:20:30"},
      SetMetadataBatch{{id('a'), id('c')},
                       Clear{},
                       Remove{{"Ann"}},
                       Add{{"sun"}},
                       Keep{},
                       Set<PhotoLocation>{location(5, 6, "Pier")}},
      SetFavorites{{id('a'), id('d')}, true},
      SetFavorite{id('d'), false},
      SetPersonMembership{"Ann", {id('c')}},
      RenamePerson{"Di", "Cy"},
      RemovePerson{"Cy"},
      RemovePerson{"Cy"},
      SetImageAnalysis{id('a'), seen},
      MergeImageAnalysis{id('a'), text},
      SetImageAnalysis{id('a'), std::nullopt},
      SetPhotoLocation{id('c'), location(7, 8)},
      ClearPhotoLocation{id('c')},
      RefreshImportedMetadata{id('c'), "2020-01-02", location(1, 1, {}, "exif")},
      CreateAlbum{"photos.album:new", "New"},
      SetAlbumMembership{"photos.album:new", {id('c'), id('a')}},
      SetAlbumMembership{"photos.album:new", {id('c'), id('z')}},
      SaveAlbum{"photos.album:new", "Newer", {id('d')}, false},
      RenameAlbum{"photos.album:trip", "Trip 2"},
      RemoveAlbum{"photos.album:trip"},
  };
  for (const auto& action : actions) {
    // A fresh document in the earlier layout is built from the current library for every action,
    // because applying an action migrates it and it could not serve again.
    crdt::Document whole;
    ASSERT_TRUE(
        whole.put(crdt::ObjId::root(), "library", crdt::ScalarValue::str(to_json_text(library())))
            .ok());
    // The open image lives outside the library text, so it is copied separately. Otherwise
    // removing the open photograph would act on different states.
    write_open_image(whole, read_open_image(doc_));
    // The partial document may change only after the copy has been made; the other way round, the
    // copy would already contain the action's result.
    auto partial_status = apply(action);
    auto whole_status = apply_photos_action(action, whole);
    const std::string what = to_json_text(action);
    ASSERT_EQ(partial_status.ok(), whole_status.ok()) << what;
    if (!partial_status.ok()) {
      EXPECT_EQ(partial_status.error().message(), whole_status.error().message()) << what;
    }
    EXPECT_EQ(library(), read_library(whole)) << what;
    EXPECT_EQ(read_open_image(doc_), read_open_image(whole)) << what;
    // Leaves no pending operations, so the count after the rebuild shows only what the rebuild had
    // to correct.
    doc_.commit(0);
    auto lib = settled_library(doc_);
    ASSERT_TRUE(lib) << what;
    // The rebuild stages just the differences from the stored index. Zero operations therefore
    // means that the action had kept the index exact by itself.
    rebuild_metadata_index(doc_, *lib, library());
    EXPECT_EQ(doc_.pending_ops(), 0u) << "index out of step after " << what;
  }
  // A tombstoned photograph imported again comes back with its earlier labels,
  // and the index counts them.
  ASSERT_TRUE(apply(ImportPhoto{photo("Hill", 'b')}).ok());
  // The import carries no people, so Ann and Bo come from the entry that was removed earlier. Hill
  // also returns to index 1, ahead of Lake, instead of being appended at the end.
  EXPECT_EQ(library().photos[1].people, (std::vector<std::string>{"Ann", "Bo"}));
  doc_.commit(0);
  rebuild_metadata_index(doc_, *settled_library(doc_), library());
  EXPECT_EQ(doc_.pending_ops(), 0u);
}

// Follows a payload the whole way: encoded as JSON, decoded through the registry under
// "photos.action", rendered by debug(), and applied through the general interface. The debug text
// is the variant name, a space, and the fields as JSON.
TEST_F(PhotosApply, DecoderAndRegistry) {
  vorn_actions::registry::ActionRegistry registry;
  ASSERT_TRUE(register_photos(registry).ok());
  auto decoded =
      registry.decode({"photos.action", to_json_text(PhotosAction(SetFavorite{id('b'), true}))});
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ((*decoded)->debug(),
            "SetFavorite {\"photo_id\":\"" + id('b') + "\",\"favorite\":true}");
  EXPECT_FALSE((*decoded)->needs_application());
  ASSERT_TRUE((*decoded)->apply(doc_).ok());
  EXPECT_TRUE(library().photos[1].favorite);
  // The variant is known but its fields are missing, so the failure comes from the reader. Its
  // message must arrive with the operation type in front.
  auto bad = decode_photos_appliable(R"({"SetFavorite":{}})");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(),
            "the photos.action payload does not decode: missing field `photo_id`");
}

}  // namespace
}  // namespace photos
