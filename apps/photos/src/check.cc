/*
 * Decides whether ids, labels, metadata, locations and analyses satisfy the rules for photos
 * records, stopping at the first rule that fails. The helpers in the unnamed namespace test
 * length, blankness, control characters and repeats, and the public checks are assembled from
 * them, so changing one helper shifts several rules at once. Nothing is kept between calls and no
 * argument is altered, so the checks may run in any order.
 */
#include "apps/photos/src/check.h"

#include <cmath>
#include <unordered_set>

#include "apps/photos/src/capture_time.h"
#include "host/common/text.h"
#include "host/common/utf8.h"

namespace photos {
namespace {

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A character takes at least one byte in UTF-8, so a byte size within the limit settles the matter
// without decoding. Longer text is counted: 100 two-byte characters are 200 bytes, over a limit of
// 128, yet pass on their count of 100.
bool within(std::string_view text, size_t max_chars) {
  return text.size() <= max_chars || vorn::utf8::char_count(text) <= max_chars;
}

// Trimmed not empty, at most `max_chars`, and (when asked) no control character.
bool valid_text(std::string_view text, size_t max_chars, bool no_controls) {
  // Trimming serves just the blankness test. Length and control characters are judged on the text
  // as given, so surrounding spaces count towards the limit and a passing text may still carry
  // them.
  return !vorn::text::trim(text).empty() && within(text, max_chars) &&
         !(no_controls && has_control_character(text));
}

bool unique(const std::vector<std::string>& items) {
  // The views point into the strings of `items`, which outlive the set and must not change during
  // the loop. Comparison is by bytes, so "Ann" and "ann" are different entries.
  std::unordered_set<std::string_view> seen;
  for (const auto& item : items) {
    if (!seen.insert(item).second) return false;
  }
  return true;
}

bool valid_label_list(const std::vector<std::string>& labels, size_t max_labels, bool no_controls) {
  // Checked first, so an overlong list is refused before any label is decoded or hashed. An empty
  // list passes.
  if (labels.size() > max_labels) return false;
  for (const auto& label : labels) {
    if (!valid_text(label, kMaxLabelChars, no_controls)) return false;
  }
  return unique(labels);
}

bool one_of(std::string_view value, std::initializer_list<std::string_view> choices) {
  for (auto choice : choices) {
    if (value == choice) return true;
  }
  return false;
}

// Empty, or 40 or 64 hexadecimal characters of either case.
bool valid_revision(std::string_view revision) {
  if (revision.empty()) return true;
  if (revision.size() != 40 && revision.size() != 64) return false;
  for (char c : revision) {
    if (!is_hex(c)) return false;
  }
  return true;
}

}  // namespace

bool has_control_character(std::string_view text) {
  size_t pos = 0;
  // `decode_next` moves `pos` forward, which ends the loop. Single bytes would not do: U+0085 is
  // the bytes C2 85, but the byte 85 also ends the ordinary letter U+00C5 (C3 85).
  while (pos < text.size()) {
    char32_t c = vorn::utf8::decode_next(text, pos);
    if (c <= 0x1f || (c >= 0x7f && c <= 0x9f)) return true;
  }
  return false;
}

bool is_content_hash(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    // Stricter than `is_hex`: upper case is refused, so a hash has one spelling and can be
    // compared as plain text.
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string trimmed(std::string_view text) { return std::string(vorn::text::trim(text)); }

bool valid_photo_id(std::string_view id) { return valid_text(id, kMaxPhotoIdChars, true); }

bool valid_id_batch(const std::vector<std::string>& ids) {
  if (ids.empty() || ids.size() > kMaxBatchIds) return false;
  for (const auto& id : ids) {
    if (!valid_photo_id(id)) return false;
  }
  return unique(ids);
}

bool valid_album_id(std::string_view id) {
  // Bytes can stand for characters here because an id that passes is pure ASCII. The prefix takes
  // 13 of the 160, leaving at most 147 for the suffix.
  if (id.size() > kMaxAlbumIdChars || !id.starts_with(kAlbumIdPrefix)) return false;
  std::string_view suffix = id.substr(kAlbumIdPrefix.size());
  if (suffix.empty()) return false;
  for (char c : suffix) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool valid_album_name(std::string_view name) { return valid_text(name, kMaxAlbumNameChars, true); }

bool valid_person_label(std::string_view label) {
  return valid_text(label, kMaxPersonLabelChars, true);
}

bool valid_metadata_label(std::string_view label) {
  // Unlike photo ids, album names and person labels, control characters are let through, so "a"
  // and "b" joined by a tab pass.
  return valid_text(label, kMaxLabelChars, false);
}

bool valid_metadata(const std::optional<std::string>& folder,
                    const std::optional<std::string>& captured_at,
                    const std::vector<std::string>& people, const std::vector<std::string>& tags) {
  // No folder must be expressed as an absent optional; a present but blank one fails.
  if (folder && !valid_metadata_label(*folder)) return false;
  if (captured_at && !is_canonical_capture_time(*captured_at)) return false;
  // Limits and repeats are judged per list, so the same label may stand in both people and tags.
  return valid_label_list(people, kMaxLabelsPerList, false) &&
         valid_label_list(tags, kMaxLabelsPerList, false);
}

bool valid_metadata(const LibraryPhoto& photo) {
  return valid_metadata(photo.folder, photo.captured_at, photo.people, photo.tags);
}

bool valid_location(const PhotoLocation& location) {
  // NaN compares false with both bounds, so the range tests below would let it through without
  // this line. Those bounds are inclusive: latitude 90 passes, 90.1 fails.
  if (!std::isfinite(location.latitude) || !std::isfinite(location.longitude)) return false;
  if (location.latitude < -90 || location.latitude > 90) return false;
  if (location.longitude < -180 || location.longitude > 180) return false;
  if (location.label && !valid_text(*location.label, 256, true)) return false;
  return one_of(location.provenance.source, {"user", "map", "exif", "device"}) &&
         location.provenance.scope == "shared";
}

bool valid_provenance(const AnalysisProvenance& p) {
  if (p.scope != "shared") return false;
  if (!one_of(p.source, {"local-ocr", "local-vision", "local-description", "user"})) return false;
  if (!within(p.engine, 128) || has_control_character(p.engine)) return false;
  if (!within(p.model_id, 128) || has_control_character(p.model_id)) return false;
  if (!valid_revision(p.model_revision)) return false;
  // The tests above accept an empty model id and revision, which suits the other sources. Local
  // vision must name both, and its engine is fixed.
  if (p.source == "local-vision" &&
      (p.model_id.empty() || p.model_revision.empty() || p.engine != "vorn-vision")) {
    return false;
  }
  if (!within(p.language, 16) || has_control_character(p.language)) return false;
  return p.content.empty() || is_content_hash(p.content);
}

bool valid_analysis(const ImageAnalysis& a) {
  if (!within(a.ocr_text, kMaxAnalysisTextChars)) return false;
  size_t pos = 0;
  // Recognised text keeps its line layout, so `has_control_character` would be too strict: tab,
  // line feed and carriage return are allowed.
  while (pos < a.ocr_text.size()) {
    char32_t c = vorn::utf8::decode_next(a.ocr_text, pos);
    bool control = c <= 0x1f || (c >= 0x7f && c <= 0x9f);
    if (control && c != '\t' && c != '\n' && c != '\r') return false;
  }
  // An analysis without findings still counts if a component provenance is set, which records a
  // run that found nothing. The general provenance alone is not enough.
  if (a.ocr_text.empty() && a.description.empty() && a.objects.empty() && a.pets.empty() &&
      a.people.empty() && !a.ocr_provenance && !a.vision_provenance) {
    return false;
  }
  if (!within(a.description, kMaxDescriptionChars) || has_control_character(a.description)) {
    return false;
  }
  for (const auto* labels : {&a.objects, &a.pets, &a.people}) {
    if (!valid_label_list(*labels, kMaxAnalysisLabels, true)) return false;
  }
  if (!valid_provenance(a.provenance)) return false;
  // Narrower than `valid_provenance`: "local-description" passes there but cannot be the source of
  // recognised text.
  if (a.ocr_provenance &&
      (!valid_provenance(*a.ocr_provenance) ||
       !one_of(a.ocr_provenance->source, {"local-ocr", "local-vision", "user"}))) {
    return false;
  }
  if (a.vision_provenance && !valid_provenance(*a.vision_provenance)) return false;
  return true;
}

}  // namespace photos
