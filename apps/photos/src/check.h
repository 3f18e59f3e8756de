// The rules every photos write applies: identifiers, labels, a photograph's
// metadata, a shared location and shared image analysis. Pure functions of their
// arguments; each answers whether the value passes. "Characters" are Unicode
// scalar values; a control character is U+0000 to U+001F or U+007F to U+009F;
// "trimmed" drops White_Space at both ends.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/photos/src/records.h"

namespace photos {

inline constexpr size_t kMaxPhotoIdChars = 4096;
inline constexpr size_t kMaxAlbumIdChars = 160;
inline constexpr size_t kMaxAlbumNameChars = 256;
inline constexpr size_t kMaxPersonLabelChars = 128;
inline constexpr size_t kMaxLabelChars = 128;
inline constexpr size_t kMaxLabelsPerList = 32;
inline constexpr size_t kMaxBatchIds = 256;
inline constexpr size_t kMaxAlbumPhotos = 4096;
inline constexpr size_t kMaxAnalysisTextChars = 32768;
inline constexpr size_t kMaxDescriptionChars = 1024;
inline constexpr size_t kMaxAnalysisLabels = 64;
inline constexpr uint64_t kMaxImagePixels = 33'554'432;
inline constexpr std::string_view kAlbumIdPrefix = "photos.album:";

bool has_control_character(std::string_view text);
bool is_content_hash(std::string_view text);  // 64 lower-case hex
std::string trimmed(std::string_view text);

// Trimmed not empty, at most 4096 characters, no control character.
bool valid_photo_id(std::string_view id);
// 1 to 256 ids, each valid, none repeated.
bool valid_id_batch(const std::vector<std::string>& ids);
// "photos.album:" and a suffix of ASCII letters, digits, "-", "." and "_";
// at most 160 characters.
bool valid_album_id(std::string_view id);
// Trimmed not empty, at most 256 characters, no control character.
bool valid_album_name(std::string_view name);
// Trimmed not empty, at most 128 characters, no control character.
bool valid_person_label(std::string_view label);
// Folder, people and tag labels: trimmed not empty, at most 128 characters.
bool valid_metadata_label(std::string_view label);

// Folder a label; capture time canonical; people and tags at most 32 valid
// labels each, none repeated.
bool valid_metadata(const std::optional<std::string>& folder,
                    const std::optional<std::string>& captured_at,
                    const std::vector<std::string>& people, const std::vector<std::string>& tags);
bool valid_metadata(const LibraryPhoto& photo);
// Finite WGS-84 coordinates, an optional short label, a known source, scope "shared".
bool valid_location(const PhotoLocation& location);
bool valid_provenance(const AnalysisProvenance& provenance);
bool valid_analysis(const ImageAnalysis& analysis);

}  // namespace photos
