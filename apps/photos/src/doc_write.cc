// Writing the library, its metadata index, the edits and the open image.
#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "apps/photos/src/doc.h"
#include "apps/photos/src/doc_store.h"
#include "apps/photos/src/merge.h"
#include "host/folio/blobstore.h"

namespace photos {
namespace {

using crdt::ObjId;
using crdt::ObjType;
using crdt::ScalarValue;
using namespace store;

template <typename T>
void put_json(crdt::Document& doc, const ObjId& map, std::string_view key, const T& value) {
  // The whole record goes into one text register, so a put replaces all of its fields at once.
  ignore(doc.put(map, key, ScalarValue::str(to_json_text(value))));
}

// The child map under `key`, created when missing.
std::optional<ObjId> fetch_map(crdt::Document& doc, const ObjId& parent, std::string_view key) {
  // Looks before creating, so a map already there keeps its entries. A value of another type under
  // the key counts as missing, and a new map is then put there.
  if (auto existing = child(doc, parent, key, ObjType::kMap)) return existing;
  auto made = doc.put_object(parent, key, ObjType::kMap);
  if (!made.ok()) return std::nullopt;
  return made.value();
}

std::optional<ObjId> fetch_list(crdt::Document& doc, const ObjId& parent, std::string_view key) {
  if (auto existing = child(doc, parent, key, ObjType::kList)) return existing;
  auto made = doc.put_object(parent, key, ObjType::kList);
  if (!made.ok()) return std::nullopt;
  return made.value();
}

// One photograph's `people` or `tags`: flip the memberships that changed in
// every map the entry holds, or replace the entry with a fresh map.
void write_label_set(crdt::Document& doc, const ObjId& parent, const std::string& id,
                     const std::vector<std::string>& old_labels,
                     const std::vector<std::string>& new_labels) {
  // Only the difference between the two sets is written. Going from a, b to b, c sets a to false
  // and c to true and leaves b alone. A label that is in the store but not in `old_labels` is not
  // cleared, so `old_labels` must be the set as it was read.
  auto maps = children(doc, parent, id, ObjType::kMap);
  if (!maps.empty()) {
    auto contains = [](const std::vector<std::string>& labels, const std::string& label) {
      return std::find(labels.begin(), labels.end(), label) != labels.end();
    };
    // The same changes go to every concurrent map, because reading takes their union: a label
    // cleared in one map would still show through another.
    for (const auto& map : maps) {
      for (const auto& label : old_labels) {
        if (!contains(new_labels, label)) ignore(doc.put(map, label, ScalarValue::boolean(false)));
      }
      for (const auto& label : new_labels) {
        if (!contains(old_labels, label)) ignore(doc.put(map, label, ScalarValue::boolean(true)));
      }
    }
    return;
  }
  // No map here means the entry is missing or still the earlier array text. The text is dropped
  // and the full new set written, so labels that stay are carried over through `new_labels`.
  ignore(doc.delete_key(parent, id));
  auto map = doc.put_object(parent, id, ObjType::kMap);
  if (!map.ok()) return;
  for (const auto& label : new_labels) ignore(doc.put(*map, label, ScalarValue::boolean(true)));
}

std::optional<OcrAnalysisComponent> ocr_component(const std::optional<ImageAnalysis>& a) {
  // No component when there is neither text nor a provenance of its own. An empty text that has
  // its own provenance still makes one.
  if (!a || (!a->ocr_provenance && a->ocr_text.empty())) return std::nullopt;
  // Without its own provenance the component takes that of the whole analysis. An analysis with
  // such a text therefore reads back with ocr_provenance filled in.
  return OcrAnalysisComponent{a->ocr_text, a->ocr_provenance.value_or(a->provenance)};
}

std::optional<VisionAnalysisComponent> vision_component(const std::optional<ImageAnalysis>& a) {
  // One filled field among description, objects and pets is enough for a component, as is a
  // provenance of its own. The general provenance fills in as it does for the text component.
  if (!a ||
      (!a->vision_provenance && a->description.empty() && a->objects.empty() && a->pets.empty())) {
    return std::nullopt;
  }
  return VisionAnalysisComponent{a->description, a->objects, a->pets,
                                 a->vision_provenance.value_or(a->provenance)};
}

// The child maps a write touches, fetched (or created) once per write.
struct WriteMaps {
  crdt::Document& doc;
  ObjId lib;
  // The keys are views, so they must point at storage that outlives this object; the callers here
  // pass the constants of doc_store.h. A map that could not be made is remembered as none, so it
  // is not tried again during the same write.
  std::unordered_map<std::string_view, std::optional<ObjId>> maps;

  std::optional<ObjId> get(std::string_view key) {
    auto it = maps.find(key);
    if (it == maps.end()) it = maps.emplace(key, fetch_map(doc, lib, key)).first;
    return it->second;
  }
  template <typename T>
  void put(std::string_view map_key, const std::string& id, const T& value) {
    if (auto map = get(map_key)) put_json(doc, *map, id, value);
  }
};

void write_analysis(WriteMaps& w, const std::string& id, const std::optional<ImageAnalysis>& a) {
  // The components are written even when they come out as none. The stored null matters:
  // read_analysis lays a component over the base record, so an old component left in place would
  // cover the new analysis.
  w.put(kPhotoAnalysis, id, a);
  w.put(kPhotoAnalysisOcr, id, ocr_component(a));
  w.put(kPhotoAnalysisVision, id, vision_component(a));
}

void write_new_photo(WriteMaps& w, const LibraryPhoto& p) {
  // Only fields that hold something are written, since a missing register reads as false, none or
  // empty. A register that is left out keeps whatever it held, which matters when an id is added
  // again.
  w.put(kPhotoCore, p.id, p.image);
  if (p.favorite) w.put(kPhotoFavorite, p.id, true);
  if (p.folder) w.put(kPhotoFolder, p.id, p.folder);
  if (p.captured_at) w.put(kPhotoCapturedAt, p.id, p.captured_at);
  // An empty old set makes write_label_set treat each label of the photograph as newly added.
  static const std::vector<std::string> kNone;
  if (!p.people.empty()) {
    if (auto map = w.get(kPhotoPeople)) write_label_set(w.doc, *map, p.id, kNone, p.people);
  }
  if (!p.tags.empty()) {
    if (auto map = w.get(kPhotoTags)) write_label_set(w.doc, *map, p.id, kNone, p.tags);
  }
  if (p.analysis) write_analysis(w, p.id, p.analysis);
  if (p.location) w.put(kPhotoLocation, p.id, p.location);
}

void write_changed_photo(WriteMaps& w, const LibraryPhoto& old, const LibraryPhoto& p) {
  // One comparison per field, so a new folder leaves the favourite and the labels untouched and
  // does not compete with concurrent edits of them. An optional field that became none is stored
  // as null, which the read takes as absent.
  if (old.image != p.image) w.put(kPhotoCore, p.id, p.image);
  if (old.favorite != p.favorite) w.put(kPhotoFavorite, p.id, p.favorite);
  if (old.folder != p.folder) w.put(kPhotoFolder, p.id, p.folder);
  if (old.captured_at != p.captured_at) w.put(kPhotoCapturedAt, p.id, p.captured_at);
  if (old.people != p.people) {
    if (auto map = w.get(kPhotoPeople)) write_label_set(w.doc, *map, p.id, old.people, p.people);
  }
  if (old.tags != p.tags) {
    if (auto map = w.get(kPhotoTags)) write_label_set(w.doc, *map, p.id, old.tags, p.tags);
  }
  if (old.analysis != p.analysis) write_analysis(w, p.id, p.analysis);
  if (old.location != p.location) w.put(kPhotoLocation, p.id, p.location);
}

// A photograph read from the earlier per-photograph layout has no core entry:
// a change writes all its fields, or the read would keep finding the old layout.
void write_existing_photo(WriteMaps& w, const LibraryPhoto& old, const LibraryPhoto& p) {
  auto core = w.get(kPhotoCore);
  if (core && !w.doc.get(*core, p.id)) {
    write_new_photo(w, p);
    // write_new_photo leaves out a false favourite, so a flag that went from true to false is
    // written here explicitly.
    if (!p.favorite && old.favorite) w.put(kPhotoFavorite, p.id, false);
    return;
  }
  write_changed_photo(w, old, p);
}

// Appends to an order list the ids it does not hold yet.
void append_to_order(crdt::Document& doc, const std::optional<ObjId>& list,
                     const std::vector<const std::string*>& ids) {
  // The list only grows: nothing is moved or taken out, so a new order of ids already listed is
  // not stored. Ids of removed photographs and albums stay too and are hidden by their tombstones.
  if (!list || ids.empty()) return;
  std::unordered_set<std::string> listed;
  for (const std::optional<std::string_view>& id : doc.list_string_views(*list)) {
    if (id) listed.insert(std::string(*id));
  }
  std::vector<ScalarValue> missing;
  for (const std::string* id : ids) {
    // The insert tests against the list and against ids already gathered. With a, b in the list
    // and c, a, c given, a single c is appended.
    if (listed.insert(*id).second) missing.push_back(ScalarValue::str(*id));
  }
  if (!missing.empty()) ignore(doc.splice_list(*list, doc.length(*list), 0, missing));
}

void write_photos(WriteMaps& w, const std::vector<LibraryPhoto>& old_photos,
                  const std::vector<LibraryPhoto>& new_photos) {
  // The views and pointers refer into the caller's vectors, which must stay unchanged until the
  // function returns.
  std::unordered_map<std::string_view, const LibraryPhoto*> old_by_id;
  for (const auto& photo : old_photos) old_by_id.emplace(photo.id, &photo);
  std::vector<const std::string*> ids;
  std::unordered_set<std::string_view> kept;
  for (const auto& photo : new_photos) {
    ids.push_back(&photo.id);
    kept.insert(photo.id);
    auto it = old_by_id.find(photo.id);
    if (it == old_by_id.end()) {
      // A leftover tombstone would keep hiding the photograph, since the readers check it before
      // they look at the record.
      if (auto removed = w.get(kRemovedPhotos)) ignore(w.doc.delete_key(*removed, photo.id));
      write_new_photo(w, photo);
    } else if (!(*it->second == photo)) {
      write_existing_photo(w, *it->second, photo);
    }
  }
  append_to_order(w.doc, fetch_list(w.doc, w.lib, kPhotoOrder), ids);
  // Removal writes the tombstone and nothing else. The core record, labels and order entry stay in
  // the store, so what hides the photograph is this one flag.
  for (const auto& photo : old_photos) {
    if (kept.count(photo.id)) continue;
    if (auto removed = w.get(kRemovedPhotos)) {
      ignore(w.doc.put(*removed, photo.id, ScalarValue::boolean(true)));
    }
  }
}

void write_albums(WriteMaps& w, const std::vector<Album>& old_albums,
                  const std::vector<Album>& new_albums) {
  std::unordered_map<std::string_view, const Album*> old_by_id;
  for (const auto& album : old_albums) old_by_id.emplace(album.id, &album);
  std::vector<const std::string*> ids;
  std::unordered_set<std::string_view> kept;
  auto albums = w.get(kAlbums);
  for (const auto& album : new_albums) {
    ids.push_back(&album.id);
    kept.insert(album.id);
    auto it = old_by_id.find(album.id);
    const Album* old = it == old_by_id.end() ? nullptr : it->second;
    if (old && *old == album) continue;
    if (!old) {
      if (auto removed = w.get(kRemovedAlbums)) ignore(w.doc.delete_key(*removed, album.id));
    }
    if (!albums) continue;
    // Reuses the map of an album that was removed earlier under the same id. Name and photograph
    // list are then both written, because `old` is null, so the earlier contents do not show
    // through.
    auto entry = fetch_map(w.doc, *albums, album.id);
    if (!entry) continue;
    // Name and photograph list are separate registers. A rename leaves the list alone, while a
    // change to the list replaces the whole array.
    if (!old || old->name != album.name) {
      ignore(w.doc.put(*entry, kAlbumName, ScalarValue::str(album.name)));
    }
    if (!old || old->photo_ids != album.photo_ids)
      put_json(w.doc, *entry, kAlbumPhotoIds, album.photo_ids);
  }
  append_to_order(w.doc, fetch_list(w.doc, w.lib, kAlbumOrder), ids);
  for (const auto& album : old_albums) {
    if (kept.count(album.id)) continue;
    if (auto removed = w.get(kRemovedAlbums)) {
      ignore(w.doc.put(*removed, album.id, ScalarValue::boolean(true)));
    }
  }
}

std::optional<MetadataIndexEntry> stored_entry(const crdt::Document& doc, const ObjId& map,
                                               const std::string& key) {
  return first_parsed<MetadataIndexEntry>(doc, map, key);
}

void update_index_map(crdt::Document& doc, const ObjId& map, std::string_view prefix,
                      const std::map<std::string, uint64_t>& counts) {
  // The stored keys are hashes, from which the label cannot be recovered. The wanted labels are
  // therefore hashed first, so that stale keys can be recognised and deleted.
  std::unordered_map<std::string, const std::pair<const std::string, uint64_t>*> wanted;
  for (const auto& entry : counts) wanted.emplace(label_key(prefix, entry.first), &entry);
  for (const auto& key : doc.keys(map)) {
    if (!wanted.count(key)) ignore(doc.delete_key(map, key));
  }
  for (const auto& [label, count] : counts) {
    std::string key = label_key(prefix, label);
    MetadataIndexEntry entry{label, count};
    // A missing or unreadable entry compares unequal and is written. If Paris is stored with 2 and
    // now counts 3, its entry is rewritten; at 2 it causes no store operation.
    if (stored_entry(doc, map, key) == entry) continue;
    put_json(doc, map, key, entry);
  }
}

// Label occurrences of one photograph per index map, as the rebuild counts them.
std::array<std::map<std::string, int64_t>, 5> label_occurrences(const LibraryPhoto* photo) {
  // The positions follow kIndexMaps: folder, people, tags, objects, pets. rebuild_metadata_index
  // uses the same numbering, so a change to one must be made in all three. A label that occurs
  // twice in one photograph counts twice.
  std::array<std::map<std::string, int64_t>, 5> out;
  // No photograph gives empty counts, which lets adding and removing share the path of a change.
  if (!photo) return out;
  if (photo->folder) ++out[0][*photo->folder];
  for (const auto& label : photo->people) ++out[1][label];
  for (const auto& label : photo->tags) ++out[2][label];
  if (photo->analysis) {
    for (const auto& label : photo->analysis->objects) ++out[3][label];
    for (const auto& label : photo->analysis->pets) ++out[4][label];
  }
  return out;
}

// Moves the index entries of the labels that differ between `old` and `now` (either
// may be none) by their difference, as a rebuild from the whole library would.
void adjust_metadata_index(crdt::Document& doc, const ObjId& library, const LibraryPhoto* old,
                           const LibraryPhoto* now) {
  auto before = label_occurrences(old), after = label_occurrences(now);
  for (size_t i = 0; i < 5; ++i) {
    std::map<std::string, int64_t> delta;
    // Occurrences after the change minus those before. When people go from Ann, Bob to Bob, Cy,
    // the result is Ann -1, Bob 0, Cy +1. If Ann was stored with 1 her entry is deleted, and Cy,
    // if not stored yet, gets an entry with 1.
    for (const auto& [label, n] : after[i]) delta[label] += n;
    for (const auto& [label, n] : before[i]) delta[label] -= n;
    // Labels that did not change are dropped here, so they cause no store operation, and an index
    // map with no change is not even fetched.
    std::erase_if(delta, [](const auto& entry) { return entry.second == 0; });
    if (delta.empty()) continue;
    auto map = fetch_map(doc, library, kIndexMaps[i].key);
    if (!map) continue;
    for (const auto& [label, n] : delta) {
      std::string key = label_key(kIndexMaps[i].prefix, label);
      auto stored = stored_entry(doc, *map, key);
      int64_t count =
          stored ? static_cast<int64_t>(std::min<uint64_t>(stored->count, INT64_MAX)) : 0;
      // The floor at zero covers a stored count smaller than the difference: 1 stored and 2 taken
      // away gives 0, and the entry goes.
      count = std::max<int64_t>(0, count + n);
      if (count == 0) {
        if (stored) ignore(doc.delete_key(*map, key));
      } else {
        put_json(doc, *map, key, MetadataIndexEntry{label, static_cast<uint64_t>(count)});
      }
    }
  }
}

}  // namespace

std::string label_key(std::string_view prefix, std::string_view label) {
  // The prefix keeps equal labels of different kinds apart, such as a person and a tag with the
  // same text. The label itself is kept in the entry.
  return std::string(prefix) + folio::blobstore::hash_bytes(label);
}

void rebuild_metadata_index(crdt::Document& doc, const ObjId& library_map,
                            const PhotoLibrary& library) {
  // Counts afresh from the library passed in, which must be the state the document is meant to
  // show. Stored entries for labels it lacks are deleted.
  std::map<std::string, uint64_t> counts[5];
  for (const auto& photo : library.photos) {
    if (photo.folder) ++counts[0][*photo.folder];
    for (const auto& label : photo.people) ++counts[1][label];
    for (const auto& label : photo.tags) ++counts[2][label];
    if (photo.analysis) {
      for (const auto& label : photo.analysis->objects) ++counts[3][label];
      for (const auto& label : photo.analysis->pets) ++counts[4][label];
    }
  }
  for (size_t i = 0; i < 5; ++i) {
    // The map is fetched even when there is nothing to count, so all five index maps are created
    // if missing. ensure_library relies on this to fill the gaps it finds.
    if (auto map = fetch_map(doc, library_map, kIndexMaps[i].key)) {
      update_index_map(doc, *map, kIndexMaps[i].prefix, counts[i]);
    }
  }
}

void write_library(crdt::Document& doc, const ObjId& library, const PhotoLibrary& old_library,
                   const PhotoLibrary& new_library) {
  WriteMaps w{doc, library, {}};
  write_photos(w, old_library.photos, new_library.photos);
  write_albums(w, old_library.albums, new_library.albums);
  // The index is built from `new_library` as passed and not read back from the document.
  rebuild_metadata_index(doc, library, new_library);
}

std::optional<ObjId> settled_library(const crdt::Document& doc) {
  const ObjId root = ObjId::root();
  auto maps = children(doc, root, kPhotosLibrary, ObjType::kMap);
  if (maps.size() != 1) return std::nullopt;
  // These tests mirror the repairs ensure_library makes, so a new repair there needs its test
  // here. The other child maps are not checked, because the writers create them when needed.
  for (const auto& index : kIndexMaps) {
    if (!child(doc, maps[0], index.key, ObjType::kMap)) return std::nullopt;
  }
  for (auto key : {kPhotoAnalysisOcr, kPhotoAnalysisVision}) {
    if (!child(doc, maps[0], key, ObjType::kMap)) return std::nullopt;
  }
  auto text = doc.get(root, kLibrary);
  if (text && text->is_scalar() && text->scalar().is_str()) return std::nullopt;
  return maps[0];
}

void write_photo_change(crdt::Document& doc, const ObjId& library, const LibraryPhoto& old,
                        const LibraryPhoto& now) {
  // Returning early keeps a change without effect from creating child maps.
  if (old == now) return;
  WriteMaps w{doc, library, {}};
  write_existing_photo(w, old, now);
  // The index moves by the difference from `old`, so `old` must be what the document showed before
  // the write, or the counts drift.
  adjust_metadata_index(doc, library, &old, &now);
}

void add_photo(crdt::Document& doc, const ObjId& library, const LibraryPhoto& photo) {
  WriteMaps w{doc, library, {}};
  // The tombstone must go before the photograph is read back below, since read_photo returns none
  // for as long as it stands.
  if (auto removed = w.get(kRemovedPhotos)) ignore(doc.delete_key(*removed, photo.id));
  write_new_photo(w, photo);
  append_to_order(doc, fetch_list(doc, library, kPhotoOrder), {&photo.id});
  // A photograph added again shows the labels it had before, unless this one sets them.
  auto shown = read_photo(doc, library, photo.id);
  // There is no old side, because remove_photo already took the labels of a removed photograph off
  // the index. If the photograph cannot be read back, the one passed in is counted.
  adjust_metadata_index(doc, library, nullptr, shown ? &*shown : &photo);
}

void remove_photo(crdt::Document& doc, const ObjId& library, const LibraryPhoto& photo) {
  if (auto removed = fetch_map(doc, library, kRemovedPhotos)) {
    ignore(doc.put(*removed, photo.id, ScalarValue::boolean(true)));
  }
  // Takes the photograph's labels off the index without looking at whether it was already
  // tombstoned. Calling this twice for one photograph would lower the counts twice.
  adjust_metadata_index(doc, library, &photo, nullptr);
}

void write_albums(crdt::Document& doc, const ObjId& library, const std::vector<Album>& old_albums,
                  const std::vector<Album>& new_albums) {
  if (old_albums == new_albums) return;
  WriteMaps w{doc, library, {}};
  // The WriteMaps argument selects the internal overload above, which write_library uses as well.
  write_albums(w, old_albums, new_albums);
}

std::optional<ObjId> ensure_library(crdt::Document& doc) {
  const ObjId root = ObjId::root();
  auto maps = children(doc, root, kPhotosLibrary, ObjType::kMap);
  auto drop_library_text = [&] {
    auto text = doc.get(root, kLibrary);
    if (text && text->is_scalar() && text->scalar().is_str())
      ignore(doc.delete_key(root, kLibrary));
  };
  if (maps.size() == 1) {
    const ObjId& lib = maps.front();
    bool index_missing = false;
    for (const auto& index : kIndexMaps) {
      if (!child(doc, lib, index.key, ObjType::kMap)) index_missing = true;
    }
    if (index_missing) {
      // Reads the whole library, so it is done only when an index map is missing. There is exactly
      // one map in this branch, so the front is that map's library.
      PhotoLibrary library = store::read_library_maps(doc).front();
      rebuild_metadata_index(doc, lib, library);
    }
    for (auto key : {kPhotoAnalysisOcr, kPhotoAnalysisVision}) {
      // An empty component map hides nothing: read_analysis falls back to the values in the base
      // record.
      if (!child(doc, lib, key, ObjType::kMap)) ignore(doc.put_object(lib, key, ObjType::kMap));
    }
    // The text is dropped without being read, as read_library already ignores it once a map
    // exists.
    drop_library_text();
    return lib;
  }
  std::optional<PhotoLibrary> library;
  if (maps.size() > 1) {
    // The merge has to come first, since it reads the maps that the next line removes.
    library = merge_libraries(store::read_library_maps(doc));
    ignore(doc.delete_key(root, kPhotosLibrary));
  } else {
    library = first_parsed<PhotoLibrary>(doc, root, kLibrary);
  }
  auto made = doc.put_object(root, kPhotosLibrary, ObjType::kMap);
  // Leaves before the root text is dropped, so the earlier library is still there to migrate when
  // the new map cannot be made.
  if (!made.ok()) return std::nullopt;
  const ObjId lib = made.value();
  // The children are created up front, empty ones included, so that settled_library accepts the
  // result on the next call.
  for (auto key : kChildMaps) ignore(doc.put_object(lib, key, ObjType::kMap));
  for (auto key : {kPhotoOrder, kAlbumOrder}) {
    ignore(doc.put_object(lib, key, ObjType::kList));
  }
  if (library && (!library->photos.empty() || !library->albums.empty())) {
    // Against an empty old library each photograph and album counts as new and is written in full,
    // and the index is rebuilt along the way.
    write_library(doc, lib, PhotoLibrary{}, *library);
  }
  drop_library_text();
  return lib;
}

void write_edits(crdt::Document& doc, const Edits& edits) {
  const ObjId root = ObjId::root();
  auto map = child(doc, root, kPhotosEdits, ObjType::kMap);
  if (!map) {
    auto text = doc.get(root, kEdits);
    // The text need not be read first: `edits` holds the complete state, and both of its fields
    // are written to the new map below.
    if (text && text->is_scalar() && text->scalar().is_str()) ignore(doc.delete_key(root, kEdits));
    auto made = doc.put_object(root, kPhotosEdits, ObjType::kMap);
    if (!made.ok()) return;
    put_json(doc, *made, kCrop, edits.crop);
    put_json(doc, *made, kRotateQuarters, edits.rotate_quarters);
    return;
  }
  Edits current = read_edits(doc);
  // Fields are compared separately, so turning the image does not rewrite the crop.
  if (current.crop != edits.crop) put_json(doc, *map, kCrop, edits.crop);
  if (current.rotate_quarters != edits.rotate_quarters) {
    put_json(doc, *map, kRotateQuarters, edits.rotate_quarters);
  }
}

void write_open_image(crdt::Document& doc, const std::optional<OpenImage>& image) {
  // Closing the image stores null under the key and does not delete it; read_open_image returns
  // none for that.
  put_json(doc, ObjId::root(), kImage, image);
}

}  // namespace photos
