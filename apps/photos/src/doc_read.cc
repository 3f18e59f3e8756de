// Reading the library, the edits and the open image.
#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "apps/photos/src/doc.h"
#include "apps/photos/src/doc_store.h"
#include "apps/photos/src/merge.h"

namespace photos {

namespace store {

// Goes by the winning value alone, so a map that lost against a concurrent write under the same
// key is not seen here. Where concurrent maps must be combined, children is used instead.
std::optional<crdt::ObjId> child(const crdt::Document& doc, const crdt::ObjId& obj,
                                 std::string_view key, crdt::ObjType type) {
  auto value = doc.get(obj, key);
  if (!value || !value->is_object() || value->obj_type() != type) return std::nullopt;
  return value->obj_id();
}

std::vector<crdt::ObjId> children(const crdt::Document& doc, const crdt::ObjId& obj,
                                  std::string_view key, crdt::ObjType type) {
  std::vector<crdt::ObjId> out;
  for (const auto& value : doc.get_all(obj, key)) {
    if (value.is_object() && value.obj_type() == type) out.push_back(value.obj_id());
  }
  return out;
}

// A true outweighs concurrent values that are false. Label membership and tombstones both rest on
// this, so a label set on one replica and cleared concurrently on another still counts as set,
// whatever the store order.
bool any_true(const crdt::Document& doc, const crdt::ObjId& obj, std::string_view key) {
  for (const auto& value : doc.get_all(obj, key)) {
    if (value.is_scalar() && value.scalar().is_bool() && value.scalar().as_bool()) return true;
  }
  return false;
}

}  // namespace store

namespace {

using crdt::ObjId;
using crdt::ObjType;
using namespace store;

std::optional<std::string> first_text(const crdt::Document& doc, const ObjId& obj,
                                      std::string_view key) {
  for (const auto& value : doc.get_all(obj, key)) {
    if (value.is_scalar() && value.scalar().is_str()) return value.scalar().as_str();
  }
  return std::nullopt;
}

// Elements that are not text are passed over, so the result can be shorter than the list. Order
// and duplicates are kept.
std::vector<std::string> text_list(const crdt::Document& doc, const ObjId& list) {
  std::vector<std::string> out;
  for (const std::optional<std::string_view>& text : doc.list_string_views(list)) {
    if (text) out.emplace_back(*text);
  }
  return out;
}

// A label set: membership maps (a label is in when any of its values in any map
// is true), else the earlier JSON array text.
std::vector<std::string> read_label_set(const crdt::Document& doc, const ObjId& parent,
                                        std::string_view id) {
  auto maps = children(doc, parent, id, ObjType::kMap);
  if (maps.empty()) {
    // Without a membership map the entry is the earlier array text or missing. Labels read from
    // that text keep their written order and any duplicates, unlike the sorted set built below.
    return first_parsed<std::vector<std::string>>(doc, parent, id)
        .value_or(std::vector<std::string>{});
  }
  // The union over all concurrent maps. With {"Ann": true} in one map and {"Ann": false, "Bob":
  // true} in another, the result is Ann and Bob, because one true value in one map is enough.
  std::set<std::string> labels;
  for (const auto& map : maps) {
    for (auto& label : doc.keys(map)) {
      if (any_true(doc, map, label)) labels.insert(std::move(label));
    }
  }
  return {labels.begin(), labels.end()};  // the store's key order is byte order
}

// The maps of one library map that a read consults, fetched once.
struct LibraryMaps {
  std::optional<ObjId> core, favorite, folder, people, tags, captured_at, analysis, ocr, vision,
      location, order, albums, album_order, removed_photos, removed_albums, legacy;

  // Resolves ids and reads no records. A child that is missing or of another type stays none, and
  // the readers below take that as having no entries instead of failing.
  LibraryMaps(const crdt::Document& doc, const ObjId& lib) {
    auto map = [&](std::string_view key) { return child(doc, lib, key, ObjType::kMap); };
    core = map(kPhotoCore);
    favorite = map(kPhotoFavorite);
    folder = map(kPhotoFolder);
    people = map(kPhotoPeople);
    tags = map(kPhotoTags);
    captured_at = map(kPhotoCapturedAt);
    analysis = map(kPhotoAnalysis);
    ocr = map(kPhotoAnalysisOcr);
    vision = map(kPhotoAnalysisVision);
    location = map(kPhotoLocation);
    order = child(doc, lib, kPhotoOrder, ObjType::kList);
    albums = map(kAlbums);
    album_order = child(doc, lib, kAlbumOrder, ObjType::kList);
    removed_photos = map(kRemovedPhotos);
    removed_albums = map(kRemovedAlbums);
    legacy = map(kLegacyPhotos);
  }
};

std::optional<ImageAnalysis> read_analysis(const crdt::Document& doc, const LibraryMaps& m,
                                           const std::string& id) {
  if (!m.analysis) return std::nullopt;
  // The stored JSON may be null, so there are two levels of optional: the outer is none when
  // nothing parses, the inner when null was stored. An empty optional orders below a filled one,
  // so a concurrent analysis beats a concurrent null.
  auto analysis = greatest_parsed<std::optional<ImageAnalysis>>(doc, *m.analysis, id);
  // The base record decides whether there is an analysis at all. Component records that remain
  // beside a null or missing base are not shown.
  if (!analysis || !*analysis) return std::nullopt;
  ImageAnalysis out = std::move(**analysis);
  // A component replaces its text and provenance together, so the two stay a matching pair. When
  // the component is missing or null, the values held in the base record stand.
  if (m.ocr) {
    auto ocr = greatest_parsed<std::optional<OcrAnalysisComponent>>(doc, *m.ocr, id);
    if (ocr && *ocr) {
      out.ocr_text = (*ocr)->text;
      out.ocr_provenance = (*ocr)->provenance;
    }
  }
  if (m.vision) {
    auto vision = greatest_parsed<std::optional<VisionAnalysisComponent>>(doc, *m.vision, id);
    if (vision && *vision) {
      out.description = (*vision)->description;
      out.objects = (*vision)->objects;
      out.pets = (*vision)->pets;
      out.vision_provenance = (*vision)->provenance;
    }
  }
  return out;
}

// Folds "nothing readable" and "null stored" into one answer, none. The writers clear an optional
// field by storing null, and null parses as a value, so first_parsed stops there and does not go
// on to a later concurrent value.
template <typename T>
std::optional<T> field(const crdt::Document& doc, const std::optional<ObjId>& map,
                       const std::string& id) {
  if (!map) return std::nullopt;
  auto value = first_parsed<std::optional<T>>(doc, *map, id);
  return value ? std::move(*value) : std::nullopt;
}

std::optional<LibraryPhoto> read_core_photo(const crdt::Document& doc, const LibraryMaps& m,
                                            const std::string& id) {
  if (!m.core) return std::nullopt;
  // The core register decides whether the photograph exists in this layout. Without it the
  // favourite, folder or label entries under the same id do not make a photograph, and the caller
  // may turn to the earlier layout.
  auto image = first_parsed<OpenImage>(doc, *m.core, id);
  if (!image) return std::nullopt;
  LibraryPhoto photo;
  photo.id = id;
  photo.image = std::move(*image);
  // A missing favourite has to read as false, because write_new_photo stores the flag only when it
  // is true.
  if (m.favorite) photo.favorite = first_parsed<bool>(doc, *m.favorite, id).value_or(false);
  photo.folder = field<std::string>(doc, m.folder, id);
  photo.captured_at = field<std::string>(doc, m.captured_at, id);
  photo.location = field<PhotoLocation>(doc, m.location, id);
  if (m.people) photo.people = read_label_set(doc, *m.people, id);
  if (m.tags) photo.tags = read_label_set(doc, *m.tags, id);
  photo.analysis = read_analysis(doc, m, id);
  return photo;
}

std::optional<double> number(const crdt::Document& doc, const ObjId& obj, std::string_view key) {
  auto value = doc.get(obj, key);
  if (!value || !value->is_scalar()) return std::nullopt;
  const auto& s = value->scalar();
  if (s.is_uint()) return static_cast<double>(s.as_uint());
  if (s.is_int()) return static_cast<double>(s.as_int());
  if (s.is_f64()) return s.as_f64();
  return std::nullopt;
}

uint32_t dimension(const crdt::Document& doc, const ObjId& obj, std::string_view key) {
  auto n = number(doc, obj, key);
  // The negated comparison also catches NaN, which fails every ordering test. The range check must
  // come before the cast, since converting a double outside the range of uint32_t is undefined. So
  // -1 and 4294967296 give 0, while 12.9 is cut to 12.
  if (!n || !(*n >= 0) || *n > 4294967295.0) return 0;
  return static_cast<uint32_t>(*n);
}

std::vector<std::string> legacy_labels(const crdt::Document& doc, const ObjId& entry,
                                       std::string_view key) {
  if (auto list = child(doc, entry, key, ObjType::kList)) return text_list(doc, *list);
  return {};
}

// A photograph of the earlier per-photograph map layout.
std::optional<LibraryPhoto> read_legacy_photo(const crdt::Document& doc, const ObjId& legacy,
                                              const std::string& id) {
  // In this layout each photograph is a map of plain scalars and lists, and only its analysis and
  // location are JSON text. Missing fields take defaults, so an entry counts as a photograph as
  // soon as its map exists, even without a name or path.
  auto entry = child(doc, legacy, id, ObjType::kMap);
  if (!entry) return std::nullopt;
  LibraryPhoto photo;
  photo.id = id;
  photo.image.name = first_text(doc, *entry, "name").value_or("");
  photo.image.path = first_text(doc, *entry, "path").value_or("");
  photo.image.content = first_text(doc, *entry, "content");
  photo.image.width = dimension(doc, *entry, "width");
  photo.image.height = dimension(doc, *entry, "height");
  if (auto favorite = doc.get(*entry, "favorite");
      favorite && favorite->is_scalar() && favorite->scalar().is_bool()) {
    photo.favorite = favorite->scalar().as_bool();
  }
  photo.folder = first_text(doc, *entry, "folder");
  photo.captured_at = first_text(doc, *entry, "captured_at");
  photo.people = legacy_labels(doc, *entry, "people");
  photo.tags = legacy_labels(doc, *entry, "tags");
  photo.analysis = field<ImageAnalysis>(doc, entry, "analysis");
  photo.location = field<PhotoLocation>(doc, entry, "location");
  return photo;
}

// Listed ids come first in list order, then the keys the list lacks, each id once. An order of b,
// a, b with keys a, b, c gives b, a, c. A listed id need not have a record, so callers must drop
// those whose read yields nothing.
std::vector<std::string> ordered_ids(const crdt::Document& doc, const std::optional<ObjId>& order,
                                     const std::optional<ObjId>& keyed) {
  std::vector<std::string> ids;
  std::unordered_set<std::string> seen;
  if (order) {
    for (const std::optional<std::string_view>& id : doc.list_string_views(*order)) {
      if (id && seen.insert(std::string(*id)).second) ids.emplace_back(*id);
    }
  }
  if (keyed) {
    for (auto& id : doc.keys(*keyed)) {
      if (seen.insert(id).second) ids.push_back(std::move(id));
    }
  }
  return ids;
}

std::optional<Album> read_album(const crdt::Document& doc, const ObjId& albums,
                                const std::string& id) {
  std::optional<ObjId> entry;
  // Takes the first map in store order. Concurrent maps of one album are not combined, unlike
  // those of a label set.
  for (const auto& map : children(doc, albums, id, ObjType::kMap)) {
    entry = map;
    break;
  }
  if (!entry) return std::nullopt;
  auto name = first_text(doc, *entry, kAlbumName);
  // The name is what makes the entry an album; a map without a name text is left out of the
  // result.
  if (!name) return std::nullopt;
  Album album{id, std::move(*name), {}};
  // The JSON array text is tried first, then a list object under the same key. When neither is
  // there the album is kept with no photographs.
  if (auto ids = first_parsed<std::vector<std::string>>(doc, *entry, kAlbumPhotoIds)) {
    album.photo_ids = std::move(*ids);
  } else if (auto list = child(doc, *entry, kAlbumPhotoIds, ObjType::kList)) {
    album.photo_ids = text_list(doc, *list);
  }
  return album;
}

std::vector<Album> albums_of(const crdt::Document& doc, const LibraryMaps& m) {
  std::vector<Album> albums;
  if (!m.albums) return albums;
  for (const auto& id : ordered_ids(doc, m.album_order, m.albums)) {
    // Removal leaves the album's map and its place in the order list, so the tombstone is all that
    // hides it.
    if (m.removed_albums && any_true(doc, *m.removed_albums, id)) continue;
    if (auto album = read_album(doc, *m.albums, id)) albums.push_back(std::move(*album));
  }
  return albums;
}

PhotoLibrary read_library_map(const crdt::Document& doc, const ObjId& lib) {
  LibraryMaps m(doc, lib);
  PhotoLibrary library;
  // Keys of the earlier layout are enumerated only when there is no photo_core map. Once that map
  // exists, an earlier photograph is found only if photo_order lists it. read_photo repeats this
  // rule for a single id, so the two must change together.
  for (const auto& id : ordered_ids(doc, m.order, m.core ? m.core : m.legacy)) {
    if (m.removed_photos && any_true(doc, *m.removed_photos, id)) continue;
    auto photo = read_core_photo(doc, m, id);
    // A listed id without a core entry may still live in the earlier layout. If it is in neither,
    // it is dropped without a trace in the result.
    if (!photo && m.legacy) photo = read_legacy_photo(doc, *m.legacy, id);
    if (photo) library.photos.push_back(std::move(*photo));
  }
  library.albums = albums_of(doc, m);
  return library;
}

}  // namespace

std::optional<LibraryPhoto> read_photo(const crdt::Document& doc, const ObjId& lib,
                                       const std::string& id) {
  LibraryMaps m(doc, lib);
  if (m.removed_photos && any_true(doc, *m.removed_photos, id)) return std::nullopt;
  // A core entry needs no look at photo_order, since ordered_ids adds the core keys that the list
  // lacks.
  if (auto photo = read_core_photo(doc, m, id)) return photo;
  if (!m.legacy) return std::nullopt;
  // Without a core entry the id is listed only through photo_order, or as a key
  // of the earlier layout when there is no photo_core map at all.
  bool listed = !m.core;
  if (!listed && m.order) {
    for (const std::optional<std::string_view>& listed_id : doc.list_string_views(*m.order)) {
      if (listed_id && *listed_id == id) {
        listed = true;
        break;
      }
    }
  }
  if (!listed) return std::nullopt;
  return read_legacy_photo(doc, *m.legacy, id);
}

std::vector<Album> read_albums(const crdt::Document& doc, const ObjId& lib) {
  return albums_of(doc, LibraryMaps(doc, lib));
}

bool holds_earlier_photos(const crdt::Document& doc, const ObjId& lib) {
  auto legacy = child(doc, lib, kLegacyPhotos, ObjType::kMap);
  return legacy && !doc.keys(*legacy).empty();
}

std::vector<LibraryPhoto> photos_with_person(const crdt::Document& doc, const ObjId& lib,
                                             const std::string& person) {
  std::vector<LibraryPhoto> out;
  auto people = child(doc, lib, kPhotoPeople, ObjType::kMap);
  if (!people) return out;
  for (const auto& id : doc.keys(*people)) {
    // Membership maps answer cheaply; an entry of the earlier text form is read in full.
    auto maps = children(doc, *people, id, ObjType::kMap);
    // With no membership map the entry may be array text, so it cannot be ruled out yet and goes
    // on to the full read.
    bool maybe = maps.empty();
    for (const auto& map : maps) maybe = maybe || any_true(doc, map, person);
    if (!maybe) continue;
    auto photo = read_photo(doc, lib, id);
    // The check is repeated on the record as read, because the quick test lets text entries
    // through unseen. The read also yields none for a tombstoned photograph, whose people entry is
    // still in the store.
    if (photo &&
        std::find(photo->people.begin(), photo->people.end(), person) != photo->people.end()) {
      out.push_back(std::move(*photo));
    }
  }
  return out;
}

bool is_photos_document(const crdt::Document& doc) {
  if (child(doc, ObjId::root(), kPhotosEdits, ObjType::kMap)) return true;
  auto edits = doc.get(ObjId::root(), kEdits);
  return edits && edits->is_scalar();
}

std::vector<PhotoLibrary> store::read_library_maps(const crdt::Document& doc) {
  std::vector<PhotoLibrary> out;
  // Each concurrent map is read on its own, with its own tombstones and order, so a tombstone in
  // one map does not hide a photograph of another at this stage. Combining them is left to
  // merge_libraries.
  for (const auto& map : children(doc, ObjId::root(), kPhotosLibrary, ObjType::kMap)) {
    out.push_back(read_library_map(doc, map));
  }
  return out;
}

PhotoLibrary read_library(const crdt::Document& doc) {
  auto libraries = read_library_maps(doc);
  // A library map, even an empty one, hides the root text of the earlier layout, which is
  // consulted only when there is no map at all.
  if (!libraries.empty()) return merge_libraries(std::move(libraries));
  return first_parsed<PhotoLibrary>(doc, ObjId::root(), kLibrary).value_or(PhotoLibrary{});
}

Edits read_edits(const crdt::Document& doc) {
  auto maps = children(doc, ObjId::root(), kPhotosEdits, ObjType::kMap);
  if (maps.empty()) {
    return first_parsed<Edits>(doc, ObjId::root(), kEdits).value_or(Edits{});
  }
  // Each field is settled separately, from the first map where it parses. If the first map holds
  // only a crop and the second a crop and a rotation of 3, the result has the first map's crop and
  // rotation 3. A field found in no map keeps its default.
  Edits edits;
  std::optional<Rect01> crop;
  std::optional<uint8_t> rotation;
  for (const auto& map : maps) {
    if (!crop) crop = first_parsed<Rect01>(doc, map, kCrop);
    if (!rotation) rotation = first_parsed<uint8_t>(doc, map, kRotateQuarters);
  }
  if (crop) edits.crop = *crop;
  if (rotation) edits.rotate_quarters = *rotation;
  return edits;
}

std::optional<OpenImage> read_open_image(const crdt::Document& doc) {
  auto image = first_parsed<std::optional<OpenImage>>(doc, ObjId::root(), kImage);
  // A stored null and a missing or unreadable value both mean that no image is open.
  return image ? std::move(*image) : std::nullopt;
}

}  // namespace photos
