// The records of the photo library, as stored in the shared document and carried
// in action payloads. Plain values; their JSON form is codec.h's, with the fields
// in the order they are declared here.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace photos {

// The image a photograph shows.
struct OpenImage {
  std::string path;  // on the importing device
  std::string name;
  uint32_t width = 0;
  uint32_t height = 0;
  std::optional<std::string> content;  // 64 lower-case hex: hash of shared bytes
  friend bool operator==(const OpenImage&, const OpenImage&) = default;
};

struct LocationProvenance {
  std::string source;  // "user", "map", "exif", "device"
  std::string scope;   // "shared"
  friend bool operator==(const LocationProvenance&, const LocationProvenance&) = default;
};

struct PhotoLocation {
  double latitude = 0;
  double longitude = 0;
  std::optional<std::string> label;
  LocationProvenance provenance;
  friend bool operator==(const PhotoLocation&, const PhotoLocation&) = default;
};

// Ordered field by field, so that every replica picks the same one of several
// concurrent analysis values.
struct AnalysisProvenance {
  std::string source;  // "local-ocr", "local-vision", "local-description", "user"
  std::string engine;
  std::string model_id;
  std::string model_revision;
  std::string language;
  std::string content;  // the analysed image's content hash
  std::string scope;
  friend auto operator<=>(const AnalysisProvenance&, const AnalysisProvenance&) = default;
};

struct ImageAnalysis {
  std::string ocr_text;
  std::string description;
  std::vector<std::string> objects;
  std::vector<std::string> pets;
  std::vector<std::string> people;
  AnalysisProvenance provenance;
  std::optional<AnalysisProvenance> ocr_provenance;     // omitted from JSON when absent
  std::optional<AnalysisProvenance> vision_provenance;  // omitted from JSON when absent
  friend auto operator<=>(const ImageAnalysis&, const ImageAnalysis&) = default;
};

struct OcrAnalysisComponent {
  std::string text;
  AnalysisProvenance provenance;
  friend auto operator<=>(const OcrAnalysisComponent&, const OcrAnalysisComponent&) = default;
};

struct VisionAnalysisComponent {
  std::string description;
  std::vector<std::string> objects;
  std::vector<std::string> pets;
  AnalysisProvenance provenance;
  friend auto operator<=>(const VisionAnalysisComponent&, const VisionAnalysisComponent&) = default;
};

struct LibraryPhoto {
  std::string id;
  OpenImage image;
  bool favorite = false;
  std::optional<std::string> folder;
  std::vector<std::string> people;
  std::vector<std::string> tags;
  std::optional<std::string> captured_at;  // canonical form
  std::optional<PhotoLocation> location;
  std::optional<ImageAnalysis> analysis;
  friend bool operator==(const LibraryPhoto&, const LibraryPhoto&) = default;
};

struct Album {
  std::string id;  // "photos.album:" + suffix
  std::string name;
  std::vector<std::string> photo_ids;  // album order
  friend bool operator==(const Album&, const Album&) = default;
};

struct PhotoLibrary {
  std::vector<LibraryPhoto> photos;  // library order
  std::vector<Album> albums;
  friend bool operator==(const PhotoLibrary&, const PhotoLibrary&) = default;
};

// How many photographs carry a label.
struct MetadataIndexEntry {
  std::string label;
  uint64_t count = 0;
  friend bool operator==(const MetadataIndexEntry&, const MetadataIndexEntry&) = default;
};

// Normalised image coordinates, 0 to 1.
struct Rect01 {
  double x = 0;
  double y = 0;
  double w = 1;
  double h = 1;
  friend bool operator==(const Rect01&, const Rect01&) = default;
};

struct Edits {
  Rect01 crop;                  // default: the whole image
  uint8_t rotate_quarters = 0;  // clockwise, 0 to 3
  friend bool operator==(const Edits&, const Edits&) = default;
};

inline constexpr std::string_view kPhotoIdPrefix = "photos.photo:";

// "photos.photo:{content}", else "photos.photo:path:{path}".
std::string photo_id_of(const OpenImage& image);
// A library entry for the image: its id, not a favourite, no metadata.
LibraryPhoto photo_from_image(const OpenImage& image);

}  // namespace photos
