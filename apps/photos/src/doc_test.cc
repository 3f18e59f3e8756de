/*
 * Checks the document layer by writing libraries, edits and open images into an in-memory
 * crdt::Document and reading them back. Most tests start from a sample library stored through
 * ensure_library and write_library, then pass the old and the new state to write_library and look
 * at the result or at the number of pending operations. Earlier layouts are built by hand with raw
 * puts. Conflicts are made by giving separate documents different actors and merging them.
 */
#include "apps/photos/src/doc.h"

#include <gtest/gtest.h>

#include "apps/photos/src/codec.h"
#include "apps/photos/src/doc_store.h"
#include "apps/photos/src/test_support.h"

namespace photos {
namespace {

using crdt::ObjId;
using crdt::ObjType;
using crdt::ScalarValue;
using namespace testing;

// The first photograph has every optional field filled, so a round trip exercises each per-field
// map, while the other two are nearly bare. Labels read back in byte order, so the people are
// listed sorted here; otherwise comparing the whole library would fail.
PhotoLibrary sample_library() {
  PhotoLibrary library;
  LibraryPhoto a = photo("Beach", 'a');
  a.favorite = true;
  a.folder = "Trips";
  a.people = {"Ann", "Bo"};
  a.tags = {"sea"};
  a.captured_at = "2024-05-01T10:20:30Z";
  a.location = location(48.85661, 2.35222, "Paris");
  ImageAnalysis analysis;
  analysis.ocr_text = "EXIT";
  analysis.description = "a beach";
  analysis.objects = {"umbrella"};
  analysis.pets = {"dog"};
  analysis.provenance = provenance("local-ocr", hex64('a'));
  analysis.ocr_provenance = provenance("local-ocr", hex64('a'));
  analysis.vision_provenance = provenance("local-vision", hex64('a'));
  a.analysis = analysis;
  library.photos = {a, photo("Hill", 'b'), photo_from_image(image("Path only"))};
  library.albums = {{"photos.album:trip", "Trip", {a.id}}};
  return library;
}

// The library map must exist before write_library can fill it. The current content is passed as
// the old state because the write works from the difference. The commit brings the pending count
// to zero, which later pending_ops checks rely on.
ObjId seed(crdt::Document& doc, const PhotoLibrary& library) {
  auto lib = ensure_library(doc);
  EXPECT_TRUE(lib);
  write_library(doc, *lib, read_library(doc), library);
  doc.commit(0);
  return *lib;
}

// Use it only for a map known to exist, since the optional is dereferenced directly.
ObjId map_of(const crdt::Document& doc, const ObjId& parent, std::string_view key) {
  return *store::child(doc, parent, key, ObjType::kMap);
}

TEST(PhotosDoc, WrittenLibraryReadsBack) {
  crdt::Document doc;
  EXPECT_FALSE(is_photos_document(doc));
  EXPECT_EQ(read_library(doc), PhotoLibrary{});
  PhotoLibrary library = sample_library();
  seed(doc, library);
  EXPECT_EQ(read_library(doc), library);
  // Reloading the saved bytes gives the same library.
  auto loaded = crdt::Document::load(doc.save());
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(read_library(*loaded), library);
}

TEST(PhotosDoc, WritesAreDifferential) {
  crdt::Document doc;
  ObjId lib = seed(doc, sample_library());
  PhotoLibrary old = read_library(doc);
  write_library(doc, lib, old, old);
  // Equal old and new states must produce no operation at all. The single favourite changed below
  // must then cost exactly one, which shows that the other fields and photographs are not
  // rewritten.
  EXPECT_EQ(doc.pending_ops(), 0u);
  PhotoLibrary next = old;
  next.photos[1].favorite = true;
  write_library(doc, lib, old, next);
  EXPECT_EQ(doc.pending_ops(), 1u);
  EXPECT_EQ(read_library(doc), next);
}

TEST(PhotosDoc, EarlierLibraryTextIsReadAndMigrated) {
  crdt::Document doc;
  PhotoLibrary library;
  library.photos = {photo("Hill", 'b')};
  library.albums = {{"photos.album:x", "X", {library.photos[0].id}}};
  ASSERT_TRUE(doc.put(ObjId::root(), "library", ScalarValue::str(to_json_text(library))).ok());
  EXPECT_EQ(read_library(doc), library);
  // ensure_library moves the earlier text into a library map and deletes the text, while the
  // library reads the same before and after. The second call must return the same map, so calling
  // it repeatedly does no harm.
  auto lib = ensure_library(doc);
  ASSERT_TRUE(lib);
  EXPECT_FALSE(doc.get(ObjId::root(), "library"));
  EXPECT_EQ(read_library(doc), library);
  EXPECT_EQ(ensure_library(doc), lib);
}

TEST(PhotosDoc, TombstonedPhotoHidesAndComesBackWithItsMetadata) {
  crdt::Document doc;
  PhotoLibrary library = sample_library();
  ObjId lib = seed(doc, library);
  PhotoLibrary without = library;
  // The photograph leaves the in-memory copy, and write_library takes its absence from the new
  // state as a removal. The album is emptied as well so that the expected state holds no reference
  // to the removed photograph.
  without.photos.erase(without.photos.begin());
  without.albums[0].photo_ids.clear();
  write_library(doc, lib, library, without);
  EXPECT_EQ(read_library(doc), without);
  // Re-adding the bare photograph clears the tombstone; its earlier fields reappear.
  PhotoLibrary again = without;
  // The photograph is added last and with no metadata, yet it reads back first and with its old
  // folder and people. So removal must leave the field maps and the order list untouched.
  again.photos.push_back(photo("Beach", 'a'));
  write_library(doc, lib, without, again);
  auto read = read_library(doc);
  ASSERT_EQ(read.photos.size(), 3u);
  EXPECT_EQ(read.photos[0].id, library.photos[0].id);  // its place in photo_order stays
  EXPECT_TRUE(read.photos[0].favorite);
  EXPECT_EQ(read.photos[0].folder, "Trips");
  EXPECT_EQ(read.photos[0].people, (std::vector<std::string>{"Ann", "Bo"}));
}

TEST(PhotosDoc, ConcurrentLibraryMapsMergeIntoOne) {
  crdt::Document left, right;
  // Distinct actors let each document create its own library map under the same root key. After
  // the merge both maps remain as concurrent values, which the count of 2 confirms.
  ASSERT_TRUE(left.set_actor(crdt::ActorId("left")).ok());
  ASSERT_TRUE(right.set_actor(crdt::ActorId("right")).ok());
  PhotoLibrary l, r;
  l.photos = {photo("A", 'a'), photo("B", 'b')};
  l.photos[0].people = {"Ann"};
  l.photos[0].folder = "L";
  r.photos = {photo("A", 'a'), photo("C", 'c')};
  r.photos[0].favorite = true;
  r.photos[0].people = {"Bo", "Ann"};
  r.photos[0].folder = "R";
  r.albums = {{"photos.album:r", "R", {}}};
  seed(left, l);
  seed(right, r);
  ASSERT_TRUE(left.merge(right).ok());
  EXPECT_EQ(store::children(left, ObjId::root(), "photos_library", ObjType::kMap).size(), 2u);
  PhotoLibrary merged = read_library(left);
  // A is in both libraries and is counted once: A, B and A, C give three photographs. For A, the
  // favourite set on one side survives, and the people Ann and Bo, Ann combine to two labels.
  ASSERT_EQ(merged.photos.size(), 3u);
  EXPECT_TRUE(merged.photos[0].favorite);
  EXPECT_EQ(merged.photos[0].people.size(), 2u);
  EXPECT_EQ(merged.albums.size(), 1u);
  // ensure_library folds the two maps into one, and the stored result must read the same as the
  // merge made in memory before it.
  auto lib = ensure_library(left);
  ASSERT_TRUE(lib);
  EXPECT_EQ(store::children(left, ObjId::root(), "photos_library", ObjType::kMap).size(), 1u);
  EXPECT_EQ(read_library(left), merged);
}

TEST(PhotosDoc, LabelSetsKeepRemovedLabelsAsFalse) {
  crdt::Document doc;
  PhotoLibrary library = sample_library();
  ObjId lib = seed(doc, library);
  PhotoLibrary next = library;
  next.photos[0].people = {"Bo"};
  write_library(doc, lib, library, next);
  doc.commit(0);
  // The path runs from photo_people to the photograph id and then to the label. The removed label
  // must still be there with the value false, not deleted.
  ObjId people = map_of(doc, map_of(doc, lib, "photo_people"), library.photos[0].id);
  EXPECT_EQ(doc.get(people, "Ann")->scalar(), ScalarValue::boolean(false));
  EXPECT_EQ(read_library(doc).photos[0].people, std::vector<std::string>{"Bo"});
  // A concurrent re-add on another replica brings the label back.
  crdt::Document other = doc.fork();
  // The fork starts with the committed false, and doc writes nothing to this label afterwards, so
  // the merge brings over the later true.
  ASSERT_TRUE(other.put(people, "Ann", ScalarValue::boolean(true)).ok());
  other.commit(0);
  ASSERT_TRUE(doc.merge(other).ok());
  EXPECT_EQ(read_library(doc).photos[0].people, (std::vector<std::string>{"Ann", "Bo"}));
}

TEST(PhotosDoc, MetadataIndexCountsLabelsAndDropsZeroes) {
  crdt::Document doc;
  PhotoLibrary library = sample_library();
  library.photos[1].tags = {"sea", "hill"};
  ObjId lib = seed(doc, library);
  // Looks the entry up afresh on each call, so the same lambda sees the index both before and
  // after the second write. The key is built from prefix and label, as label_key does for stored
  // entries.
  auto entry = [&](std::string_view map, std::string_view prefix, std::string_view label) {
    return store::first_parsed<MetadataIndexEntry>(doc, map_of(doc, lib, map),
                                                   label_key(prefix, label));
  };
  // Two photographs carry the tag sea, hence the count 2; the other labels checked here are on the
  // first photograph alone.
  EXPECT_EQ(entry("metadata_tags", "photos.tag:", "sea"), (MetadataIndexEntry{"sea", 2}));
  EXPECT_EQ(entry("metadata_folders", "photos.folder:", "Trips"), (MetadataIndexEntry{"Trips", 1}));
  EXPECT_EQ(entry("metadata_objects", "photos.object:", "umbrella"),
            (MetadataIndexEntry{"umbrella", 1}));
  EXPECT_EQ(entry("metadata_pets", "photos.pet:", "dog"), (MetadataIndexEntry{"dog", 1}));
  // The prefix photos.tag: is 11 characters long and is followed by 64 more derived from the
  // label.
  EXPECT_EQ(label_key("photos.tag:", "sea").size(), 11u + 64u);
  PhotoLibrary next = library;
  next.photos[1].tags = {"sea"};
  write_library(doc, lib, library, next);
  // Dropping hill from its one photograph takes its count from 1 to 0, and the entry must
  // disappear instead of staying with a zero. That leaves sea as the one key in the map.
  EXPECT_FALSE(entry("metadata_tags", "photos.tag:", "hill"));
  EXPECT_EQ(doc.length(map_of(doc, lib, "metadata_tags")), 1u);
}

TEST(PhotosDoc, EarlierPerPhotographLayoutIsRead) {
  crdt::Document doc;
  ObjId lib = *doc.put_object(ObjId::root(), "photos_library", ObjType::kMap);
  ObjId photos_map = *doc.put_object(lib, "photos", ObjType::kMap);
  ObjId entry = *doc.put_object(photos_map, "photos.photo:old", ObjType::kMap);
  ASSERT_TRUE(doc.put(entry, "name", ScalarValue::str("Old")).ok());
  ASSERT_TRUE(doc.put(entry, "path", ScalarValue::str("/old.jpg")).ok());
  // Width is stored unsigned and height signed on purpose, so both integer branches of the number
  // reader are used.
  ASSERT_TRUE(doc.put(entry, "width", ScalarValue::uint64(640)).ok());
  ASSERT_TRUE(doc.put(entry, "height", ScalarValue::int64(480)).ok());
  ASSERT_TRUE(doc.put(entry, "favorite", ScalarValue::boolean(true)).ok());
  ObjId tags = *doc.put_object(entry, "tags", ObjType::kList);
  ASSERT_TRUE(doc.insert(tags, 0, ScalarValue::str("old")).ok());
  ASSERT_TRUE(doc.put(entry, "location", ScalarValue::str(to_json_text(location(1, 2)))).ok());
  ObjId albums = *doc.put_object(lib, "albums", ObjType::kMap);
  ObjId album = *doc.put_object(albums, "photos.album:a", ObjType::kMap);
  ASSERT_TRUE(doc.put(album, "name", ScalarValue::str("A")).ok());
  ObjId ids = *doc.put_object(album, "photo_ids", ObjType::kList);
  ASSERT_TRUE(doc.insert(ids, 0, ScalarValue::str("photos.photo:old")).ok());
  // This album has no name, so the reader leaves it out and the album count below stays 1.
  ObjId nameless = *doc.put_object(albums, "photos.album:b", ObjType::kMap);
  (void)nameless;

  PhotoLibrary library = read_library(doc);
  ASSERT_EQ(library.photos.size(), 1u);
  const LibraryPhoto& p = library.photos[0];
  EXPECT_EQ(p.id, "photos.photo:old");
  EXPECT_EQ(p.image, (OpenImage{"/old.jpg", "Old", 640, 480, std::nullopt}));
  EXPECT_TRUE(p.favorite);
  EXPECT_EQ(p.tags, std::vector<std::string>{"old"});
  EXPECT_EQ(p.location, location(1, 2));
  ASSERT_EQ(library.albums.size(), 1u);
  EXPECT_EQ(library.albums[0].photo_ids, std::vector<std::string>{"photos.photo:old"});

  // ensure_library adds the missing index and component maps to the one map.
  EXPECT_EQ(ensure_library(doc), lib);
  EXPECT_TRUE(store::child(doc, lib, "metadata_tags", ObjType::kMap));
  EXPECT_TRUE(store::child(doc, lib, "photo_analysis_ocr", ObjType::kMap));
  // Adding maps must not change what is read. Once a photo_core map exists, the keys of the
  // earlier layout no longer supply ids, so the old photograph has to stay reachable through the
  // order list or a core entry.
  EXPECT_EQ(read_library(doc), library);

  // A change of an earlier-layout photograph writes it in the per-field layout.
  PhotoLibrary next = library;
  next.photos[0].favorite = false;
  next.photos[0].tags = {"new"};
  write_library(doc, lib, library, next);
  EXPECT_EQ(read_library(doc), next);
  // The single-photograph read has to agree with the full library read after the layout change,
  // and an unknown id gives nullopt.
  EXPECT_EQ(read_photo(doc, lib, "photos.photo:old"), next.photos[0]);
  EXPECT_EQ(read_photo(doc, lib, "photos.photo:none"), std::nullopt);
}

// Each replica writes one value that must be chosen and one that must not: a has the unusable core
// text but the greater analysis, b the reverse. Simply preferring one replica would fail one of
// the two checks.
TEST(PhotosDoc, ConcurrentValuesReadDeterministically) {
  crdt::Document doc;
  PhotoLibrary library = sample_library();
  ObjId lib = seed(doc, library);
  const std::string& id = library.photos[1].id;
  crdt::Document a = doc.fork(), b = doc.fork();
  ASSERT_TRUE(a.set_actor(crdt::ActorId("a")).ok());
  ASSERT_TRUE(b.set_actor(crdt::ActorId("b")).ok());
  ObjId core = map_of(doc, lib, "photo_core");
  ObjId analysis = map_of(doc, lib, "photo_analysis");
  ImageAnalysis small, large;
  small.description = "a";
  // With equal provenance the two analyses differ only in their description, so b compares greater
  // than a and must be picked.
  small.provenance = large.provenance = provenance("user", "");
  large.description = "b";
  ASSERT_TRUE(a.put(core, id, ScalarValue::str("not json")).ok());
  ASSERT_TRUE(b.put(core, id, ScalarValue::str(to_json_text(image("Renamed", 'b')))).ok());
  ASSERT_TRUE(a.put(analysis, id, ScalarValue::str(to_json_text(large))).ok());
  ASSERT_TRUE(b.put(analysis, id, ScalarValue::str(to_json_text(small))).ok());
  a.commit(0);
  b.commit(0);
  // Merging in both directions gives both replicas the same set of concurrent values, and the loop
  // then requires the same answer from each.
  ASSERT_TRUE(a.merge(b).ok());
  ASSERT_TRUE(b.merge(a).ok());
  for (const auto* replica : {&a, &b}) {
    auto read = read_library(*replica);
    EXPECT_EQ(read.photos[1].image.name, "Renamed");
    EXPECT_EQ(read.photos[1].analysis->description, "b");
  }
}

TEST(PhotosDoc, EditsAndOpenImage) {
  crdt::Document doc;
  EXPECT_EQ(read_edits(doc), Edits{});
  Edits old{{0.1, 0.2, 0.5, 0.5}, 2};
  ASSERT_TRUE(doc.put(ObjId::root(), "edits", ScalarValue::str(to_json_text(old))).ok());
  EXPECT_TRUE(is_photos_document(doc));
  EXPECT_EQ(read_edits(doc), old);
  Edits next{{0.1, 0.2, 0.5, 0.5}, 3};
  write_edits(doc, next);
  // The first write replaces the earlier text with the photos_edits map. After that the map alone
  // must identify the document as a photos document.
  EXPECT_FALSE(doc.get(ObjId::root(), "edits"));
  EXPECT_EQ(read_edits(doc), next);
  doc.commit(0);
  write_edits(doc, Edits{{0.1, 0.2, 0.5, 0.5}, 1});
  // The crop is unchanged and the rotation goes from 3 to 1, so one operation is enough.
  EXPECT_EQ(doc.pending_ops(), 1u);
  EXPECT_TRUE(is_photos_document(doc));

  EXPECT_EQ(read_open_image(doc), std::nullopt);
  write_open_image(doc, image("A", 'a'));
  EXPECT_EQ(read_open_image(doc), image("A", 'a'));
  write_open_image(doc, std::nullopt);
  // Closing the image stores the text null under the key instead of deleting it, and this reads
  // back as no open image.
  EXPECT_EQ(doc.get(ObjId::root(), "image")->scalar(), ScalarValue::str("null"));
  EXPECT_EQ(read_open_image(doc), std::nullopt);
}

}  // namespace
}  // namespace photos
