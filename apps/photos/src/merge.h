// Merging the libraries of concurrently created `photos_library` maps into one.
#pragma once

#include <vector>

#include "apps/photos/src/records.h"

namespace photos {

// Photographs by id in first-seen order: `favorite` is true when any copy's is;
// folder, capture time, analysis and location keep the first present value;
// people and tags gain the labels the first copy lacks. Albums by id, the first
// copy kept.
PhotoLibrary merge_libraries(std::vector<PhotoLibrary> libraries);

}  // namespace photos
