// The photo library document: the editor's working state at the root and the
// shared library under `photos_library`, with how they are read and written.
//
// Root keys:
//   image           text: JSON of the optional OpenImage open in the editor
//   photos_edits    map: `crop` (JSON Rect01), `rotate_quarters` (JSON number)
//   edits           earlier layout: JSON Edits text; migrated by write_edits
//   photos_library  map: the library (below)
//   library         earlier layout: JSON PhotoLibrary text; migrated by ensure_library
//
// Children of `photos_library`, keyed by photograph id unless noted. Every record
// is a text scalar holding its JSON, so one field of one photograph is one
// register; label sets are maps of label -> boolean membership:
//   photo_core (OpenImage)  photo_favorite (bool)  photo_folder  photo_captured_at
//   photo_people, photo_tags (label maps)  photo_location  photo_analysis
//   photo_analysis_ocr  photo_analysis_vision  photo_order (list of ids)
//   albums (id -> map {name: text, photo_ids: JSON array})  album_order (list)
//   removed_photos, removed_albums (id -> true: tombstones)
//   metadata_folders|people|tags|objects|pets ("photos.{kind}:" + label hash ->
//   JSON MetadataIndexEntry)
//   photos (earlier layout, read only: one map per photograph)
//
// Reads never fail: a value of the wrong kind or that does not parse counts as
// absent, and of several concurrent values the first that parses wins (for the
// analysis records, the greatest, so every replica picks the same). Writes stage
// their changes in the open transaction and are differential: an unchanged field
// causes no store operation. A store operation that fails is skipped.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/photos/src/records.h"
#include "host/crdt/document.h"

namespace photos {

// True when the root `photos_edits` is a map or the root `edits` is a scalar.
bool is_photos_document(const crdt::Document& doc);

// The one `photos_library` map with every child, after migrating the earlier
// layouts and merging concurrently created maps; none when it cannot be made.
std::optional<crdt::ObjId> ensure_library(crdt::Document& doc);

// The current library; empty when the document holds none.
PhotoLibrary read_library(const crdt::Document& doc);

// Writes the difference between `old_library` (as read from the document) and
// `new_library` into `library`, then rebuilds the metadata index. Photographs and
// albums that new lacks get tombstones; their other entries stay.
void write_library(crdt::Document& doc, const crdt::ObjId& library, const PhotoLibrary& old_library,
                   const PhotoLibrary& new_library);

// The library map when the document needs no migration: exactly one
// `photos_library` map holding every index and component map, and no root
// `library` text. ensure_library then returns it unchanged.
std::optional<crdt::ObjId> settled_library(const crdt::Document& doc);
// One photograph of a settled library map, as read_library reads it; none when
// the library does not hold it.
std::optional<LibraryPhoto> read_photo(const crdt::Document& doc, const crdt::ObjId& library,
                                       const std::string& id);
// The albums of a library map, as read_library reads them.
std::vector<Album> read_albums(const crdt::Document& doc, const crdt::ObjId& library);
// True when a library map holds photographs of the earlier per-photograph layout.
bool holds_earlier_photos(const crdt::Document& doc, const crdt::ObjId& library);
// The photographs of a library map without photographs of the earlier layout
// whose people include `person`, in the store's key order.
std::vector<LibraryPhoto> photos_with_person(const crdt::Document& doc, const crdt::ObjId& library,
                                             const std::string& person);

// Writes to a settled library map without reading the whole library: what
// write_library writes for the photographs and albums concerned, with the metadata
// index entries of the labels that changed moved by their difference (the rest of
// the index stays as it is).
//   write_photo_change: one photograph as read (`old`) and as it becomes (`now`)
//   add_photo: a photograph the library does not hold, its tombstone cleared
//   remove_photo: a photograph the library holds, tombstoned
//   write_albums: every album as read and as it becomes
void write_photo_change(crdt::Document& doc, const crdt::ObjId& library, const LibraryPhoto& old,
                        const LibraryPhoto& now);
void add_photo(crdt::Document& doc, const crdt::ObjId& library, const LibraryPhoto& photo);
void remove_photo(crdt::Document& doc, const crdt::ObjId& library, const LibraryPhoto& photo);
void write_albums(crdt::Document& doc, const crdt::ObjId& library,
                  const std::vector<Album>& old_albums, const std::vector<Album>& new_albums);

// Brings the five metadata index maps up to date with `library`.
void rebuild_metadata_index(crdt::Document& doc, const crdt::ObjId& library_map,
                            const PhotoLibrary& library);

Edits read_edits(const crdt::Document& doc);
// Migrates a root `edits` text into `photos_edits`, else writes the changed fields.
void write_edits(crdt::Document& doc, const Edits& edits);

std::optional<OpenImage> read_open_image(const crdt::Document& doc);
void write_open_image(crdt::Document& doc, const std::optional<OpenImage>& image);

// The key of a label in the metadata index and of a collection resource:
// `prefix` followed by the blob store's hash of the label's UTF-8 bytes.
std::string label_key(std::string_view prefix, std::string_view label);

}  // namespace photos
