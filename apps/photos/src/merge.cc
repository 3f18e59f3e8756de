/*
 * Folds several photo libraries into one in a single pass, with photos and albums each indexed by
 * id in a hash map that holds their position in the result. The first copy of a photo is moved in
 * whole and fixes its place; a later copy is folded into it by merge_photo. The order of the input
 * libraries therefore decides which value wins.
 */
#include "apps/photos/src/merge.h"

#include <algorithm>
#include <unordered_map>

namespace photos {
namespace {

template <typename T>
void keep_first(std::optional<T>& into, std::optional<T>& other) {
  if (!into && other) into = std::move(other);
}

void append_missing(std::vector<std::string>& into, const std::vector<std::string>& other) {
  for (const auto& label : other) {
    if (std::find(into.begin(), into.end(), label) == into.end()) into.push_back(label);
  }
}

void merge_photo(LibraryPhoto& into, LibraryPhoto& other) {
  into.favorite = into.favorite || other.favorite;
  keep_first(into.folder, other.folder);
  keep_first(into.captured_at, other.captured_at);
  keep_first(into.analysis, other.analysis);
  keep_first(into.location, other.location);
  append_missing(into.people, other.people);
  append_missing(into.tags, other.tags);
}

}  // namespace

PhotoLibrary merge_libraries(std::vector<PhotoLibrary> libraries) {
  if (libraries.size() == 1) return std::move(libraries.front());
  PhotoLibrary merged;
  std::unordered_map<std::string, size_t> photo_at, album_at;
  for (auto& library : libraries) {
    for (auto& photo : library.photos) {
      // emplace leaves an existing entry alone, so a repeated id yields the index of its first
      // copy.
      auto [it, fresh] = photo_at.emplace(photo.id, merged.photos.size());
      if (fresh) {
        merged.photos.push_back(std::move(photo));
      } else {
        merge_photo(merged.photos[it->second], photo);
      }
    }
    for (auto& album : library.albums) {
      if (album_at.emplace(album.id, merged.albums.size()).second) {
        merged.albums.push_back(std::move(album));
      }
    }
  }
  return merged;
}

}  // namespace photos
