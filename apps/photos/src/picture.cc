/*
 * Builds the resource trees that describe a library photograph and an opened image, each node
 * carrying a label, children and the actions offered on it. photo_resource nests the analysis and
 * location trees of a library record; image_resource works from an image and its current edits,
 * using displayed_size for the shown dimensions and crop_edits to turn a requested region into new
 * edits. Crops are fractions of the unrotated photograph and rotation is a count of quarter turns,
 * so shown coordinates must be turned back before they are combined with a stored crop. Actions
 * hold values taken when the tree is built, so a tree describes the state it was built from.
 */
#include "apps/photos/src/picture.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "apps/photos/src/codec.h"
#include "host/common/text.h"
#include "host/common/utf8.h"

namespace photos {
namespace {

using vorn_actions::Availability;

std::string plural(size_t n, std::string_view noun) {
  return std::to_string(n) + " " + std::string(noun) + (n == 1 ? "" : "s");
}

std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += separator;
    out += items[i];
  }
  return out;
}

// An operation that does not encode yields no spec; the action is then left out and the rest of
// the resource is still built.
void add_operation(Resource& r, std::string key, std::string label, const PhotosOperation& op,
                   std::optional<std::string> description = std::nullopt) {
  auto spec = operation_action(std::move(key), std::move(label), op);
  if (!spec) return;
  if (description) spec->with_description(std::move(*description));
  r.with_action(std::move(*spec));
}

// Marks a local-vision action unavailable while no model is ready.
void add_vision_operation(Resource& r, std::string key, std::string label,
                          const PhotosOperation& op, std::string description,
                          const LocalVisionStatus& vision) {
  auto spec = operation_action(std::move(key), std::move(label), op);
  if (!spec) return;
  if (vision.ready) {
    spec->with_description(std::move(description));
  } else {
    // The action stays listed with the reason, both as its availability and in its description, so
    // a reader of the tree can see why it cannot run. The description passed in is not used in
    // this case.
    spec->with_availability(Availability::unavailable("local_vision_unavailable", vision.reason));
    spec->with_description("Unavailable: " + vision.reason);
  }
  r.with_action(std::move(*spec));
}

// Collects the parts that are present and joins them at the end, so no separator is left dangling
// when some are absent. A photo with none of them gives an empty string, which photo_resource
// takes as the sign to add no metadata child.
std::string metadata_summary(const LibraryPhoto& p) {
  std::vector<std::string> parts;
  if (p.folder) parts.push_back("Folder: " + *p.folder);
  if (!p.people.empty()) parts.push_back("People: " + join(p.people, ", "));
  if (!p.tags.empty()) parts.push_back("Tags: " + join(p.tags, ", "));
  if (p.captured_at) parts.push_back("Captured: " + *p.captured_at);
  if (p.location) parts.push_back("Place: " + place_label(*p.location));
  if (p.analysis) {
    if (!p.analysis->description.empty()) {
      parts.push_back("Description: " + p.analysis->description);
    }
    if (!p.analysis->objects.empty())
      parts.push_back("Objects: " + join(p.analysis->objects, ", "));
    if (!p.analysis->pets.empty()) parts.push_back("Pets: " + join(p.analysis->pets, ", "));
  }
  return join(parts, " \u00b7 ");
}

// The label counts the whole list even when the children stop at kMaxLabelChildren, so it can
// announce more entries than are attached. Child ids are positions, so reordering the labels
// changes which id stands for which label.
Resource label_list_resource(const std::string& id, const std::string& kind, std::string_view noun,
                             const std::vector<std::string>& labels) {
  Resource r(id, kind, plural(labels.size(), noun));
  for (size_t i = 0; i < labels.size() && i < kMaxLabelChildren; ++i) {
    r.with_child(Resource(id + "/" + std::to_string(i), kind + ".label", labels[i]));
  }
  return r;
}

Resource provenance_resource(const std::string& id, std::string_view name,
                             const AnalysisProvenance& p) {
  static constexpr std::string_view kKind = "photos.analysis.provenance";
  Resource r(id, std::string(kKind), std::string(name) + " provenance");
  const std::tuple<std::string_view, const std::string*, std::string_view> fields[] = {
      {"source", &p.source, "source"},       {"engine", &p.engine, "engine"},
      {"model", &p.model_id, "Model"},       {"revision", &p.model_revision, "Model revision"},
      {"language", &p.language, "language"}, {"content", &p.content, "content"},
      {"scope", &p.scope, "scope"}};
  for (const auto& [key, value, shown] : fields) {
    std::string child_id = id + "/" + std::string(key);
    std::string child_kind = std::string(kKind) + "." + std::string(key);
    std::string label = std::string(shown) + ": " + (value->empty() ? "Not recorded" : *value);
    // The limit applies to the bytes of the whole label, prefix included. For "source: ", which
    // takes 8 bytes, a value of 472 bytes gives 480 and stays a single label, while 473 gives 481
    // and is split into parts. An empty value never gets here as long text, because it has been
    // replaced by "Not recorded".
    if (label.size() >= 481) {
      r.with_child(long_text_resource(child_id, child_kind, shown, *value));
    } else {
      r.with_child(Resource(child_id, child_kind, std::move(label)));
    }
  }
  return r;
}

Resource location_resource(const std::string& photo_id, const PhotoLocation& location) {
  Resource r(
      photo_id + "#location", "photos.location",
      place_label(location) + " \u00b7 explicitly shared from " + location.provenance.source);
  add_operation(r, "view-place", "View on map", ViewPlace{place_key(location)},
                "Open the local Places view without sending this coordinate anywhere");
  return r;
}

// The encoder captures the id by value because it runs later, when the reference passed in may be
// gone. An omitted argument is still encoded, as no value or as an empty list, so the action
// carries all four fields rather than just the ones given. People given as "Ann, Bo,," become the
// two labels "Ann" and "Bo".
ActionSpec set_metadata_action(const std::string& id) {
  return ActionSpec(
             "set-metadata", "Set photo metadata", "Folder, people, tags, and capture date",
             {text_param("folder", "shared folder label", false),
              text_param("people", "comma-separated people", false),
              text_param("tags", "comma-separated tags", false),
              text_param("captured_at", "capture date or time", false)},
             std::string(kActionType),
             [id](const ActionArgs& args) {
               return encode_photos_action(SetMetadata{
                   id, optional_text_arg(args, "folder"), label_list(text_arg(args, "people")),
                   label_list(text_arg(args, "tags")), optional_text_arg(args, "captured_at")});
             })
      .with_description("Replace this photograph's shared folder, people, tags, and capture date");
}

ActionSpec set_location_action(const std::string& id) {
  return ActionSpec("set-location", "Set shared location",
                    "Explicit WGS-84 coordinates and optional place label",
                    {number_param("latitude", "latitude from -90 to 90", true),
                     number_param("longitude", "longitude from -180 to 180", true),
                     text_param("label", "optional shared place label", false),
                     text_param("source", "user, exif, or device; defaults to user", false)},
                    std::string(kActionType),
                    [id](const ActionArgs& args) {
                      // NaN stands for a missing coordinate, so that the action's own checks see
                      // an invalid number. A default of 0 would be wrong here, since 0 is a valid
                      // latitude and longitude.
                      constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
                      std::string source = text_arg(args, "source");
                      PhotoLocation location{args.number("latitude").value_or(kNaN),
                                             args.number("longitude").value_or(kNaN),
                                             optional_text_arg(args, "label"),
                                             {source.empty() ? "user" : source, "shared"}};
                      return encode_photos_action(SetPhotoLocation{id, std::move(location)});
                    })
      .with_description(
          "Explicitly share a compact location. Photos never uploads it for geocoding or map "
          "tiles.");
}

// Rounds to the nearest pixel and keeps the result from 1 to the uint32_t maximum: 1001 at 0.5 is
// 500.5 and gives 501, while 3 at 0.1 rounds to 0 and gives 1. The negated comparison also catches
// NaN, which would pass a plain "value < 1" test and reach the cast.
uint32_t scaled(uint32_t size, double fraction) {
  double value = std::round(size * fraction);
  if (!(value >= 1)) return 1;
  if (value > 4294967295.0) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(value);
}

// Expresses a coordinate in whole ten-thousandths, so 52.52004 becomes 525200. NaN and
// out-of-range values are dealt with before the cast, because converting a double that does not
// fit an int32_t is undefined behaviour.
int32_t place_figure(double coordinate) {
  if (std::isnan(coordinate)) return 0;
  double value = std::round(coordinate * 10000);
  if (value <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  if (value >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

std::optional<double> parse_decimal(std::string_view text) {
  std::string part = std::string(vorn::text::trim(text));
  if (part.empty()) return std::nullopt;
  // strtod by itself also accepts "inf", "nan" and hexadecimal forms; this character check keeps
  // them out, along with inner spaces. Exponents are allowed, so "1e999" still passes and becomes
  // infinity, which crop_edits rejects later.
  for (char c : part) {
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) {
      return std::nullopt;
    }
  }
  char* end = nullptr;
  double value = std::strtod(part.c_str(), &end);
  // Requires the whole text to be one number. "1-2" consists of allowed characters, but strtod
  // stops after the "1", so it is refused here.
  if (end != part.c_str() + part.size()) return std::nullopt;
  return value;
}

}  // namespace

// Two locations share a key when their rounded coordinates and labels agree. Latitude 52.52 and
// longitude 13.405 with the label "Home" give "525200:134050:Home"; without a label the key ends
// in the second colon. The label comes last, so a colon inside it cannot be confused with the
// separators before it.
std::string place_key(const PhotoLocation& location) {
  return std::to_string(place_figure(location.latitude)) + ":" +
         std::to_string(place_figure(location.longitude)) + ":" + location.label.value_or("");
}

std::string place_label(const PhotoLocation& location) {
  return location.label.value_or("Shared location");
}

// Fills each part with as many whole characters as fit in kLongTextPartBytes, so a multi-byte
// character is not cut in two. If the limit were 4 bytes, "abc" followed by a two-byte character
// would end the first part after "abc" and open the next with that character. Joined in order, the
// parts give back the text; empty text gives no parts.
std::vector<std::string> long_text_parts(std::string_view text) {
  std::vector<std::string> parts;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t start = pos, end = pos;
    while (end < text.size()) {
      size_t next = end;
      vorn::utf8::decode_next(text, next);
      // The decoder has already moved next past the character, so breaking here leaves end in
      // front of it and the next part starts with it.
      if (next - start > kLongTextPartBytes) break;
      end = next;
    }
    if (end == start) {  // cannot happen with valid UTF-8; never loop forever
      vorn::utf8::decode_next(text, end);
    }
    parts.emplace_back(text.substr(start, end - start));
    pos = end;
  }
  return parts;
}

// The label reports the full text, in characters rather than bytes, and the full number of parts,
// even when the children stop at kMaxLongTextParts. Empty text still yields a resource, labelled
// with 0 characters and 0 parts.
Resource long_text_resource(std::string id, std::string kind, std::string_view name,
                            std::string_view text) {
  auto parts = long_text_parts(text);
  std::string label = std::string(name) + " \u00b7 " +
                      plural(vorn::utf8::char_count(text), "character") + " \u00b7 " +
                      plural(parts.size(), "part");
  Resource r(id, kind, std::move(label));
  for (size_t i = 0; i < parts.size() && i < kMaxLongTextParts; ++i) {
    r.with_child(Resource(id + "/" + std::to_string(i), kind + ".part", std::move(parts[i])));
  }
  return r;
}

Resource analysis_resource(const std::string& photo_id, const ImageAnalysis& a,
                           const LocalVisionStatus& vision) {
  const std::string id = photo_id + "#analysis";
  Resource r(id, "photos.analysis", "Shared image intelligence");

  const std::string ocr_id = id + "/ocr";
  Resource ocr(ocr_id, "photos.analysis.ocr", "Recognized text");
  ocr.with_child(long_text_resource(ocr_id + "/text", "photos.analysis.ocr.text", "Recognized text",
                                    a.ocr_text));
  // value_or returns a temporary, and binding it to this const reference keeps it alive to the end
  // of the function. Text recognition without provenance of its own falls back to that of the
  // analysis as a whole.
  const AnalysisProvenance& ocr_provenance = a.ocr_provenance.value_or(a.provenance);
  if (a.ocr_provenance || !a.ocr_text.empty()) {
    ocr.with_child(provenance_resource(ocr_id + "/provenance", "OCR", ocr_provenance));
  }
  add_operation(
      ocr, "refresh", "Recognize text again locally",
      AnalyzeText{photo_id, ocr_provenance.language.empty() ? "eng" : ocr_provenance.language},
      "Replace only the shared OCR component after a bounded local recognition job");
  // Moved into the parent only once its children and action are in place, since ocr must not be
  // relied on after the move.
  r.with_child(std::move(ocr));

  const std::string vision_id = id + "/vision";
  Resource visual(vision_id, "photos.analysis.vision", "Visual analysis");
  visual
      .with_child(long_text_resource(vision_id + "/description", "photos.analysis.description",
                                     "Description", a.description))
      .with_child(label_list_resource(vision_id + "/objects", "photos.analysis.objects", "object",
                                      a.objects))
      .with_child(label_list_resource(vision_id + "/pets", "photos.analysis.pets", "pet", a.pets))
      .with_child(
          label_list_resource(vision_id + "/people", "photos.analysis.people", "person", a.people));
  if (a.vision_provenance) {
    visual.with_child(
        provenance_resource(vision_id + "/provenance", "Visual analysis", *a.vision_provenance));
  } else if (!a.description.empty() || !a.objects.empty() || !a.pets.empty()) {
    visual.with_child(
        provenance_resource(vision_id + "/provenance", "Visual analysis", a.provenance));
  }
  add_vision_operation(visual, "refresh", "Analyze image again locally", AnalyzeImage{photo_id},
                       "Replace only the shared description and recognized-object components "
                       "after a signed local analysis job",
                       vision);
  r.with_child(std::move(visual));

  // An empty analysis in SetImageAnalysis stands for removal. It covers the text and visual
  // components together, unlike the two refresh actions above, which each belong to one component.
  r.with_action(
      fixed_action("remove", "Remove all shared analysis", SetImageAnalysis{photo_id, std::nullopt})
          .destructive()
          .with_description("Remove recognized text, description, object and pet "
                            "labels, and their provenance without changing the "
                            "photograph"));
  return r;
}

Resource photo_resource(const LibraryPhoto& p, const LocalVisionStatus& vision) {
  Resource r(p.id, "photos.photo", p.image.name);
  r.with_child(
      Resource(p.id + "#size", "photos.size",
               std::to_string(p.image.width) + " x " + std::to_string(p.image.height) + " pixels"));
  if (std::string summary = metadata_summary(p); !summary.empty()) {
    r.with_child(Resource(p.id + "#metadata", "photos.metadata", std::move(summary)));
  }
  if (p.analysis) r.with_child(analysis_resource(p.id, *p.analysis, vision));
  if (p.location) r.with_child(location_resource(p.id, *p.location));

  r.with_action(fixed_action("open", "Open photograph", SelectPhoto{p.id}));
  // Carries the wanted state rather than a toggle: for a photo that is not a favourite it encodes
  // true, so running it twice from the same tree still asks for true.
  r.with_action(fixed_action("favorite", p.favorite ? "Remove favorite" : "Favorite",
                             SetFavorite{p.id, !p.favorite}));
  add_operation(r, "share-reference", "Share photograph reference", ShareReference{p.id},
                "Copy this library photograph's portable resource reference to the local "
                "clipboard");
  r.with_action(set_metadata_action(p.id));
  r.with_action(set_location_action(p.id));
  if (p.location) {
    r.with_action(fixed_action("clear-location", "Remove shared location", ClearPhotoLocation{p.id})
                      .destructive()
                      .with_description("Remove the explicit shared location from this "
                                        "photograph; no files or pixels are changed"));
  }
  add_operation(r, "recognize-text", "Recognize text locally", AnalyzeText{p.id, "eng"},
                "Run local OCR and explicitly share only bounded text and provenance");
  add_vision_operation(r, "analyze-image", "Analyze image locally", AnalyzeImage{p.id},
                       "Use the signed local model to describe this image, extract generic labels "
                       "and recognize text; explicitly share only the bounded result",
                       vision);
  if (p.analysis) {
    r.with_action(
        fixed_action("remove-analysis", "Remove shared analysis", SetImageAnalysis{p.id, {}})
            .destructive());
  }
  r.with_action(fixed_action("remove", "Remove from library", RemovePhoto{p.id}).destructive());
  return r;
}

// Counts a crop within 0.000001 of the full frame as no crop, so rounding left by earlier
// arithmetic does not make an image look edited. Rotation is compared modulo 4, since four quarter
// turns bring the picture back to the start.
bool is_default_edits(const Edits& e) {
  constexpr double kTolerance = 0.000001;
  return std::abs(e.crop.x) <= kTolerance && std::abs(e.crop.y) <= kTolerance &&
         std::abs(e.crop.w - 1) <= kTolerance && std::abs(e.crop.h - 1) <= kTolerance &&
         e.rotate_quarters % 4 == 0;
}

// The position is clamped first because the room left for the size depends on it: x 0.8 with width
// 0.5 is cut to width 0.2. Swapping the steps could leave a rectangle reaching past the edge.
Rect01 clamp_crop(Rect01 c) {
  c.x = std::clamp(c.x, 0.0, 1.0);
  c.y = std::clamp(c.y, 0.0, 1.0);
  c.w = std::min(std::max(c.w, 0.0), 1 - c.x);
  c.h = std::min(std::max(c.h, 0.0), 1 - c.y);
  return c;
}

// The crop applies to the unrotated image, so the sides are swapped only after scaling. A 4000 x
// 3000 image cropped to half its width is 2000 x 3000, and after one quarter turn it shows as 3000
// x 2000.
std::pair<uint32_t, uint32_t> displayed_size(const OpenImage& image, const Edits& edits) {
  Rect01 crop = clamp_crop(edits.crop);
  uint32_t w = scaled(image.width, crop.w), h = scaled(image.height, crop.h);
  if (edits.rotate_quarters % 2 == 1) std::swap(w, h);
  return {w, h};
}

// Reads the region as fractions of what is shown now and converts it to a crop of the unrotated
// photograph. A missing, malformed or out-of-range region gives back the current edits instead of
// an error, so the resulting action changes nothing. The rotation is carried over as it is.
SetEdits crop_edits(const std::optional<std::string>& region, const Edits& current) {
  SetEdits unchanged{current.crop, current.rotate_quarters};
  if (!region) return unchanged;
  std::vector<double> numbers;
  size_t start = 0;
  std::string_view text = *region;
  while (true) {
    size_t comma = text.find(',', start);
    auto number = parse_decimal(text.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    // An empty field fails as well, so a trailing comma or an empty region ends here.
    if (!number) return unchanged;
    numbers.push_back(*number);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (numbers.size() != 4) return unchanged;
  Rect01 r{numbers[0], numbers[1], numbers[2], numbers[3]};
  for (double v : numbers) {
    if (!std::isfinite(v)) return unchanged;
  }
  // A zero width or height is refused, not just a negative one, and the region must lie wholly
  // inside the frame: 0.5,0,0.75,1 fails because 0.5 + 0.75 is 1.25.
  if (r.x < 0 || r.y < 0 || !(r.w > 0) || !(r.h > 0) || r.x > 1 || r.y > 1 || r.x + r.w > 1 ||
      r.y + r.h > 1) {
    return unchanged;
  }
  r = clamp_crop(r);
  // Each pass undoes one clockwise quarter turn, taking the region from the shown orientation back
  // to the stored one. With one turn, the top right quarter 0.5,0,0.5,0.5 becomes 0,0,0.5,0.5, the
  // top left of the unrotated picture. The subtractions can leave tiny rounding errors, which the
  // clamp that follows trims.
  for (int i = 0; i < current.rotate_quarters % 4; ++i) r = Rect01{r.y, 1 - r.x - r.w, r.h, r.w};
  r = clamp_crop(r);
  Rect01 c = clamp_crop(current.crop);
  // Places the region inside the existing crop, so repeated crops narrow further. If the crop is
  // the right half, 0.5,0,0.5,1, and the region is 0,0,0.5,0.5, the result is 0.5,0,0.25,0.5.
  Rect01 composed = clamp_crop({c.x + c.w * r.x, c.y + c.h * r.y, c.w * r.w, c.h * r.h});
  return SetEdits{composed, current.rotate_quarters};
}

Resource image_resource(const OpenImage& image, const Edits& edits) {
  const std::string id = photo_id_of(image);
  Resource r(id, "photos.image", image.name);
  const uint8_t turns = edits.rotate_quarters % 4;
  add_operation(r, "view", "View photograph", View{}, "Bring this photograph into view");
  r.with_action(fixed_action("rotate-right", "Rotate right",
                             SetEdits{edits.crop, static_cast<uint8_t>((turns + 1) % 4)})
                    .with_description("Turn the photograph a quarter turn clockwise"));
  // Adding 3 modulo 4 is one step back without going below zero: from 0 turns it gives 3. Both
  // rotate actions keep the crop unchanged, because it is stored relative to the unrotated
  // photograph.
  r.with_action(fixed_action("rotate-left", "Rotate left",
                             SetEdits{edits.crop, static_cast<uint8_t>((turns + 3) % 4)})
                    .with_description("Turn the photograph a quarter turn anticlockwise"));
  // The pattern checks the form and range of each number on its own. It cannot relate them to each
  // other, so position plus size staying within 1, and a size above zero, are left to crop_edits.
  vorn_actions::Json schema = {
      {"type", "string"},
      {"pattern",
       "^[[:space:]]*(0(\\.[0-9]+)?|1(\\.0+)?)[[:space:]]*,[[:space:]]*(0(\\.[0-9]+)?|1(\\.0+)?)"
       "[[:space:]]*,[[:space:]]*(0(\\.[0-9]+)?|1(\\.0+)?)[[:space:]]*,[[:space:]]*(0(\\.[0-9]+)?|"
       "1(\\.0+)?)[[:space:]]*$"}};
  r.with_action(
      ActionSpec("crop", "Crop to a region", "0.25,0.25,0.5,0.5",
                 {text_param("region", "normalized x,y,width,height values between 0 and 1", true)
                      .with_schema(std::move(schema))},
                 std::string(kActionType),
                 [edits](const ActionArgs& args) {
                   return encode_photos_action(crop_edits(args.text("region"), edits));
                 })
          .with_description("Keep a region of what is currently shown, in normalized coordinates"));
  r.with_action(file_action("open", "Open another photograph", FileOperation::kOpen));
  add_operation(r, "copy", "Copy photograph", Copy{});
  add_operation(r, "share-reference", "Share photograph reference", ShareReference{id});
  // Offered only when the image has a content reference, which the operation needs as its source
  // together with the edits to apply.
  if (image.content) {
    auto spec = operation_action("export-edited-content", "Produce edited image content",
                                 ExportEditedContent{id, *image.content, edits});
    if (spec) {
      spec->returns(vorn_actions::ActionResult::resource("vorn.content"))
          .with_description(
              "Render this photograph's current crop and rotation into immutable PNG content");
      r.with_action(std::move(*spec));
    }
  }
  r.with_action(file_action("save", "Save edited photograph", FileOperation::kSave));
  if (!is_default_edits(edits)) {
    r.with_action(
        fixed_action("reset", "Reset edits", SetEdits{Rect01{0, 0, 1, 1}, 0})
            .with_description("Discard the crop and rotation, returning to the original"));
  }
  // Shows the size after crop and rotation, whereas photo_resource gives the recorded size of the
  // library photo.
  auto [w, h] = displayed_size(image, edits);
  r.with_child(Resource(id + "#size", "photos.size",
                        std::to_string(w) + " x " + std::to_string(h) + " pixels"));
  return r;
}

}  // namespace photos
