// The resources that describe one picture: a library photograph, the image open
// in the editor, and the shared analysis under a photograph.
//
// Ids: a photograph's resource id is its photograph id; its children are
// "{id}#size", "{id}#metadata", "{id}#location" and "{id}#analysis", whose
// children are "/ocr", "/vision" and their parts ("/text", "/description",
// "/objects", "/pets", "/people", "/provenance", each part "/{index}").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "apps/photos/src/forms.h"
#include "apps/photos/src/records.h"
#include "apps/photos/src/vision_status.h"

namespace photos {

inline constexpr size_t kLongTextPartBytes = 480;
inline constexpr size_t kMaxLongTextParts = 12;
inline constexpr size_t kMaxLabelChildren = 16;

Resource photo_resource(const LibraryPhoto& photo, const LocalVisionStatus& vision);
Resource analysis_resource(const std::string& photo_id, const ImageAnalysis& analysis,
                           const LocalVisionStatus& vision);
Resource image_resource(const OpenImage& image, const Edits& edits);

// "{lat}:{lon}:{label}" with each coordinate times 10,000 rounded half away from
// zero to a saturated 32-bit integer (not-a-number: 0).
std::string place_key(const PhotoLocation& location);
// The label, or "Shared location".
std::string place_label(const PhotoLocation& location);

// Parts of at most 480 bytes, never cutting a character.
std::vector<std::string> long_text_parts(std::string_view text);
Resource long_text_resource(std::string id, std::string kind, std::string_view name,
                            std::string_view text);

// The current edits are the default (full crop within 0.000001, no rotation).
bool is_default_edits(const Edits& edits);
Rect01 clamp_crop(Rect01 crop);
// The image's width and height through the crop and rotation.
std::pair<uint32_t, uint32_t> displayed_size(const OpenImage& image, const Edits& edits);
// SetEdits for a crop `region` ("x,y,w,h" of what is shown); the current edits
// unchanged when the region is absent or not valid.
SetEdits crop_edits(const std::optional<std::string>& region, const Edits& current);

}  // namespace photos
