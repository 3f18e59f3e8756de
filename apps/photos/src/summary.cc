#include "apps/photos/src/summary.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "apps/photos/src/capture_time.h"
#include "apps/photos/src/check.h"
#include "apps/photos/src/doc.h"
#include "apps/photos/src/doc_store.h"
#include "apps/photos/src/picture.h"

namespace photos {
namespace {

using crdt::ObjId;
using crdt::ObjType;
using namespace store;

void add_capture_day(LibrarySummary& s, const std::optional<std::string>& captured_at) {
  if (!captured_at || captured_at->size() < 10) return;
  std::string day = captured_at->substr(0, 10);
  if (!is_valid_date(day)) return;
  ++s.months[day.substr(0, 7)];
  ++s.days[day];
}

void add_location(LibrarySummary& s, const std::optional<PhotoLocation>& location) {
  if (!location || !valid_location(*location)) return;
  ++s.located_count;
  auto [it, fresh] = s.places.try_emplace(place_key(*location));
  if (fresh) it->second.label = place_label(*location);
  ++it->second.count;
}

// Each label once per photograph that carries it.
void add_labels(std::map<std::string, uint64_t>& counts, const std::vector<std::string>& labels) {
  std::unordered_set<std::string_view> seen;
  for (const auto& label : labels) {
    if (seen.insert(label).second) ++counts[label];
  }
}

bool is_record(const crdt::Value& value) {
  return value.is_scalar() && value.scalar().is_str() && value.scalar().as_str().starts_with('{');
}

bool holds_record(const crdt::Document& doc, const ObjId& map, const std::string& key) {
  // The winner settles nearly every register; the concurrent values only when it fails.
  auto winner = doc.get(map, key);
  if (!winner) return false;
  if (is_record(*winner)) return true;
  for (const auto& value : doc.get_all(map, key)) {
    if (is_record(value)) return true;
  }
  return false;
}

// first_parsed, reading the concurrent values only when the winner does not parse.
template <typename T>
std::optional<T> parsed_value(const crdt::Document& doc, const ObjId& map, const std::string& key) {
  auto winner = doc.get(map, key);
  if (!winner) return std::nullopt;
  if (winner->is_scalar() && winner->scalar().is_str()) {
    if (auto parsed = from_register_text<T>(winner->scalar().as_str())) return parsed;
  }
  return first_parsed<T>(doc, map, key);
}

// The photographs of a settled library: the `photo_core` keys that hold an image
// record and no tombstone, in the store's key order. Parsing every image would
// cost more than the rest of the survey, so a record is any JSON object text; a
// corrupt one is counted, though read_library skips it and it is never listed.
// Kept in byte order, so that a child map's keys (also in byte order) are matched
// against them in one merged pass rather than by a look-up per key.
class LiveIds {
 public:
  LiveIds(const crdt::Document& doc, const ObjId& lib) {
    std::vector<std::string> removed;
    if (auto map = child(doc, lib, kRemovedPhotos, ObjType::kMap)) {
      for (auto& id : doc.keys(*map)) {
        if (any_true(doc, *map, id)) removed.push_back(std::move(id));
      }
    }
    auto core = child(doc, lib, kPhotoCore, ObjType::kMap);
    if (!core) return;
    auto tomb = removed.begin();
    for (auto& id : doc.keys(*core)) {
      while (tomb != removed.end() && *tomb < id) ++tomb;
      if (tomb != removed.end() && *tomb == id) continue;
      if (holds_record(doc, *core, id)) ids_.push_back(std::move(id));
    }
  }

  bool contains(std::string_view id) const {
    return std::binary_search(ids_.begin(), ids_.end(), id, std::less<>{});
  }
  const std::vector<std::string>& all() const { return ids_; }

 private:
  std::vector<std::string> ids_;  // byte order
};

// Calls `f(map, id)` for every live photograph holding an entry in the child map
// `key`. A map with an entry for most photographs is read by probing each live id,
// which spares copying and sorting its keys; a sparse one by merging its keys.
template <typename F>
void for_each_entry(const crdt::Document& doc, const ObjId& lib, std::string_view key,
                    const LiveIds& live, F f) {
  auto map = child(doc, lib, key, ObjType::kMap);
  if (!map) return;
  const auto& ids = live.all();
  if (2 * doc.length(*map) >= ids.size()) {
    for (const auto& id : ids) f(*map, id);
    return;
  }
  auto it = ids.begin();
  for (const auto& id : doc.keys(*map)) {
    while (it != ids.end() && *it < id) ++it;
    if (it == ids.end()) return;
    if (*it == id) f(*map, id);
  }
}

std::vector<LibraryPhoto> first_photos(const crdt::Document& doc, const ObjId& lib,
                                       const LiveIds& live, size_t max_photos) {
  std::vector<LibraryPhoto> out;
  std::unordered_set<std::string> listed;
  auto take = [&](const std::string& id) {
    if (!live.contains(id) || !listed.insert(id).second) return;
    if (auto photo = read_photo(doc, lib, id)) out.push_back(std::move(*photo));
  };
  if (auto order = child(doc, lib, kPhotoOrder, ObjType::kList)) {
    auto ids = doc.list_string_views(*order);
    for (size_t i = 0; i < ids.size() && out.size() < max_photos; ++i) {
      if (ids[i]) take(std::string(*ids[i]));
    }
    if (out.size() == max_photos) return out;
    for (const std::optional<std::string_view>& id : ids) {
      if (id) listed.insert(std::string(*id));
    }
  }
  for (const auto& id : live.all()) {
    if (out.size() == max_photos) break;
    take(id);
  }
  return out;
}

LibrarySummary settled_summary(const crdt::Document& doc, const ObjId& lib, size_t max_photos) {
  LibrarySummary s;
  const LiveIds live(doc, lib);
  s.photo_count = live.all().size();
  for_each_entry(doc, lib, kPhotoFavorite, live, [&](const ObjId& map, const std::string& id) {
    if (parsed_value<bool>(doc, map, id).value_or(false)) ++s.favorite_count;
  });
  for_each_entry(doc, lib, kPhotoCapturedAt, live, [&](const ObjId& map, const std::string& id) {
    auto value = parsed_value<std::optional<std::string>>(doc, map, id);
    if (value) add_capture_day(s, *value);
  });
  for_each_entry(doc, lib, kPhotoLocation, live, [&](const ObjId& map, const std::string& id) {
    auto value = parsed_value<std::optional<PhotoLocation>>(doc, map, id);
    if (value) add_location(s, *value);
  });
  s.first_photos = first_photos(doc, lib, live, max_photos);
  s.albums = read_albums(doc, lib);
  for (size_t i = 0; i < kCollections; ++i) {
    auto map = child(doc, lib, kIndexMaps[i].key, ObjType::kMap);
    if (!map) continue;
    for (const auto& key : doc.keys(*map)) {
      auto entry = parsed_value<MetadataIndexEntry>(doc, *map, key);
      if (entry && entry->count > 0) s.labels[i].emplace(std::move(entry->label), entry->count);
    }
  }
  return s;
}

}  // namespace

LibrarySummary summarize_library(const PhotoLibrary& library, size_t max_photos) {
  LibrarySummary s;
  s.photo_count = library.photos.size();
  for (const auto& p : library.photos) {
    s.favorite_count += p.favorite ? 1 : 0;
    add_capture_day(s, p.captured_at);
    add_location(s, p.location);
    if (p.folder) ++s.labels[0][*p.folder];
    add_labels(s.labels[1], p.people);
    add_labels(s.labels[2], p.tags);
    if (p.analysis) {
      add_labels(s.labels[3], p.analysis->objects);
      add_labels(s.labels[4], p.analysis->pets);
    }
  }
  size_t shown = std::min(max_photos, library.photos.size());
  s.first_photos.assign(library.photos.begin(), library.photos.begin() + shown);
  s.albums = library.albums;
  return s;
}

LibrarySummary read_library_summary(const crdt::Document& doc, size_t max_photos) {
  if (auto lib = settled_library(doc); lib && !holds_earlier_photos(doc, *lib)) {
    return settled_summary(doc, *lib, max_photos);
  }
  return summarize_library(read_library(doc), max_photos);
}

}  // namespace photos
