// Small builders shared by the photos tests.
#pragma once

#include <string>

#include "apps/photos/src/records.h"

namespace photos::testing {

// Gives a well-formed content hash only when `c` is a lower-case hex digit.
inline std::string hex64(char c) { return std::string(64, c); }

// A `content` of 0 leaves the hash absent, so the photograph id falls back to the path.
inline OpenImage image(const std::string& name, char content = 0) {
  OpenImage out{"/pictures/" + name + ".jpg", name, 4000, 3000, std::nullopt};
  if (content) out.content = hex64(content);
  return out;
}

inline LibraryPhoto photo(const std::string& name, char content) {
  return photo_from_image(image(name, content));
}

// Only "local-vision" gets an engine, model and revision; other sources leave them empty. The
// revision has 40 hex digits, a length the vision status accepts.
inline AnalysisProvenance provenance(const std::string& source, const std::string& content) {
  AnalysisProvenance p{source, "", "", "", "eng", content, "shared"};
  if (source == "local-vision") {
    p.engine = "vorn-vision";
    p.model_id = "vision-1";
    p.model_revision = std::string(40, 'a');
  }
  return p;
}

inline PhotoLocation location(double lat, double lon, std::optional<std::string> label = {},
                              std::string source = "user") {
  return PhotoLocation{lat, lon, std::move(label), {std::move(source), "shared"}};
}

}  // namespace photos::testing
