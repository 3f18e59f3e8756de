// What the library catalogue shows of a photo library: its counts, which cover
// every photograph, and the few photographs and albums it lists. Read from a
// settled library map without assembling every photograph, so that surveying a
// large library costs a pass over a few registers per photograph.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "apps/photos/src/records.h"
#include "host/crdt/document.h"

namespace photos {

struct PlaceCluster {
  std::string label;  // place label of its photographs (the place key holds the label)
  uint64_t count = 0;
};

// The label collections: folders, people, tags, analysis objects, analysis pets.
inline constexpr size_t kCollections = 5;

struct LibrarySummary {
  uint64_t photo_count = 0;
  uint64_t favorite_count = 0;
  uint64_t located_count = 0;                  // locations that pass the location check
  std::map<std::string, PlaceCluster> places;  // by place key
  std::map<std::string, uint64_t, std::greater<>> months, days;  // capture periods, latest first
  std::vector<LibraryPhoto> first_photos;                        // library order
  std::vector<Album> albums;                                     // every album, library order
  // Per collection: label -> how many photographs carry it, in byte order.
  std::array<std::map<std::string, uint64_t>, kCollections> labels;
};

// The summary of a library already read, listing its first `max_photos` photographs.
LibrarySummary summarize_library(const PhotoLibrary& library, size_t max_photos);

// The summary of the document's library, as summarize_library(read_library(doc)).
// On a settled library map (doc.h) the label counts come from the metadata index,
// which every library write keeps up to date.
LibrarySummary read_library_summary(const crdt::Document& doc, size_t max_photos);

}  // namespace photos
