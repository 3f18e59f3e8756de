// The photos row of the application table: whether a replica is a photos
// document, and the tree of resources and actions the photos application
// exports for it.
//
// The tree is computed afresh from the replica on every survey and holds nothing
// of its own. It is bounded whatever the library's size (24 albums, 24 places,
// 24 months, 48 days, 48 photographs, 24 members per label collection) while its
// counts cover the whole library.
//
// Resource ids (kinds are the same words with "." for ":"-less ids):
//   photos.library  photos.library-analysis  photos.favorites  photos.albums
//   photos.places   photos.place:{hash}      photos.people     photos.timeline
//   photos.timeline:month:{YYYY-MM}          photos.timeline:day:{YYYY-MM-DD}
//   photos.album:{suffix}  photos.photo:{…}  photos.folder|person|tag|object|pet:{hash}
//   count children "{id}#count" ("photos.people#approved-count")
#pragma once

#include <string_view>
#include <vector>

#include "apps/photos/src/records.h"
#include "apps/photos/src/vision_status.h"
#include "host/actions/resource.h"
#include "host/crdt/document.h"

namespace photos {

inline constexpr std::string_view kAppId = "so.vorn.photos";
inline constexpr std::string_view kDisplayName = "the photo editor";
inline constexpr std::string_view kShortName = "photos";

inline constexpr size_t kMaxAlbumResources = 24;
inline constexpr size_t kMaxPlaceResources = 24;
inline constexpr size_t kMaxMonthResources = 24;
inline constexpr size_t kMaxDayResources = 48;
inline constexpr size_t kMaxPhotoResources = 48;
inline constexpr size_t kMaxCollectionResources = 24;

bool claims_photos(const crdt::Document& doc);

// The open image's resource (when an image is open), then the library's.
std::vector<vorn_actions::Resource> photos_resources(const crdt::Document& doc,
                                                     const LocalVisionStatus& vision);
// The library resource alone, for a library already read.
vorn_actions::Resource library_resource(const PhotoLibrary& library,
                                        const LocalVisionStatus& vision);
// The same with the local vision status of this device's provider configuration.
std::vector<vorn_actions::Resource> photos_resources(const crdt::Document& doc);

}  // namespace photos
