// Internal to the document layer: key names and typed reads of registers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/photos/src/codec.h"
#include "host/crdt/document.h"

namespace photos::store {

inline constexpr std::string_view kImage = "image";
inline constexpr std::string_view kPhotosEdits = "photos_edits";
inline constexpr std::string_view kEdits = "edits";
inline constexpr std::string_view kPhotosLibrary = "photos_library";
inline constexpr std::string_view kLibrary = "library";
inline constexpr std::string_view kCrop = "crop";
inline constexpr std::string_view kRotateQuarters = "rotate_quarters";

inline constexpr std::string_view kPhotoCore = "photo_core";
inline constexpr std::string_view kPhotoFavorite = "photo_favorite";
inline constexpr std::string_view kPhotoFolder = "photo_folder";
inline constexpr std::string_view kPhotoPeople = "photo_people";
inline constexpr std::string_view kPhotoTags = "photo_tags";
inline constexpr std::string_view kPhotoCapturedAt = "photo_captured_at";
inline constexpr std::string_view kPhotoAnalysis = "photo_analysis";
inline constexpr std::string_view kPhotoAnalysisOcr = "photo_analysis_ocr";
inline constexpr std::string_view kPhotoAnalysisVision = "photo_analysis_vision";
inline constexpr std::string_view kPhotoLocation = "photo_location";
inline constexpr std::string_view kPhotoOrder = "photo_order";
inline constexpr std::string_view kAlbums = "albums";
inline constexpr std::string_view kAlbumOrder = "album_order";
inline constexpr std::string_view kRemovedPhotos = "removed_photos";
inline constexpr std::string_view kRemovedAlbums = "removed_albums";
inline constexpr std::string_view kLegacyPhotos = "photos";
inline constexpr std::string_view kAlbumName = "name";
inline constexpr std::string_view kAlbumPhotoIds = "photo_ids";

struct IndexMap {
  std::string_view key;
  std::string_view prefix;
};
inline constexpr IndexMap kIndexMaps[] = {{"metadata_folders", "photos.folder:"},
                                          {"metadata_people", "photos.person:"},
                                          {"metadata_tags", "photos.tag:"},
                                          {"metadata_objects", "photos.object:"},
                                          {"metadata_pets", "photos.pet:"}};

// Every child map of the library map, in creation order (the lists apart).
inline constexpr std::string_view kChildMaps[] = {
    kPhotoCore,           kPhotoFavorite,     kPhotoFolder,      kPhotoPeople,
    kPhotoTags,           kPhotoCapturedAt,   kPhotoAnalysis,    kPhotoAnalysisOcr,
    kPhotoAnalysisVision, kPhotoLocation,     kAlbums,           kRemovedPhotos,
    kRemovedAlbums,       "metadata_folders", "metadata_people", "metadata_tags",
    "metadata_objects",   "metadata_pets"};

// The object under `key` when its winning value is an object of `type`.
std::optional<crdt::ObjId> child(const crdt::Document& doc, const crdt::ObjId& obj,
                                 std::string_view key, crdt::ObjType type);
// Every concurrent value under `key` that is an object of `type`, in store order.
std::vector<crdt::ObjId> children(const crdt::Document& doc, const crdt::ObjId& obj,
                                  std::string_view key, crdt::ObjType type);

// The first concurrent value under `key` that is text and parses as T.
template <typename T>
std::optional<T> first_parsed(const crdt::Document& doc, const crdt::ObjId& obj,
                              std::string_view key) {
  for (const auto& value : doc.get_all(obj, key)) {
    if (!value.is_scalar() || !value.scalar().is_str()) continue;
    auto parsed = from_register_text<T>(value.scalar().as_str());
    if (parsed) return std::move(*parsed);
  }
  return std::nullopt;
}

// The greatest of the concurrent values under `key` that are text and parse as T.
template <typename T>
std::optional<T> greatest_parsed(const crdt::Document& doc, const crdt::ObjId& obj,
                                 std::string_view key) {
  std::optional<T> best;
  for (const auto& value : doc.get_all(obj, key)) {
    if (!value.is_scalar() || !value.scalar().is_str()) continue;
    auto parsed = from_register_text<T>(value.scalar().as_str());
    if (parsed && (!best || *best < *parsed)) best = std::move(*parsed);
  }
  return best;
}

// True when any concurrent value under `key` is the boolean true.
bool any_true(const crdt::Document& doc, const crdt::ObjId& obj, std::string_view key);

// One library per `photos_library` map, in store order.
std::vector<PhotoLibrary> read_library_maps(const crdt::Document& doc);

// A failed store operation is skipped; the write goes on.
template <typename T>
void ignore(const T&) {}

}  // namespace photos::store
