/*
 * Checks how picture records turn into resources with labels, children and actions, and how a
 * provider configuration turns into a vision status. The resource tests build a record with the
 * shared builders, make the resource, then find its children and actions by id. An action is run
 * through its own parameter binding and encoder, and the payload is compared as text or after
 * decoding, so the tests pin what is sent as well as what is shown. The status tests vary one
 * configuration setting at a time.
 */
#include "apps/photos/src/picture.h"

#include <gtest/gtest.h>

#include "apps/photos/src/codec.h"
#include "apps/photos/src/test_support.h"

namespace photos {
namespace {

using namespace testing;
using vorn_actions::Json;

const LocalVisionStatus kReady{true, "Vision", ""};

// Looks among the direct children only and gives null when none has the id. The result points into
// `r`, so the resource must outlive it.
const Resource* child(const Resource& r, std::string_view id) {
  for (const auto& c : r.children()) {
    if (c.id() == id) return &c;
  }
  return nullptr;
}

// Null means the action is not offered at all, which differs from an action that is listed but
// unavailable.
const ActionSpec* action(const Resource& r, std::string_view key) {
  for (const auto& a : r.actions()) {
    if (a.id() == key) return &a;
  }
  return nullptr;
}

// Keeps the resource's own order, so comparing the list pins the order of the actions as well as
// which are present.
std::vector<std::string> action_keys(const Resource& r) {
  std::vector<std::string> out;
  for (const auto& a : r.actions()) out.push_back(a.id());
  return out;
}

// Binds the JSON arguments against the action's own parameters before encoding, so a test covers
// the parameter checks as well as the encoder.
EncodedAction invoke(const ActionSpec& spec, Json args = Json::object()) {
  auto bound = vorn_actions::params::bind_json(spec.params(), args);
  EXPECT_TRUE(bound.ok()) << bound.error().message();
  return spec.encode(*bound);
}

TEST(PhotosPicture, CropEncoderMapsTheShownRegion) {
  Edits full{};
  full.rotate_quarters = 1;
  // A quarter turn clockwise brings the picture's bottom edge to the left, so the left half as
  // shown is the lower half of the source: y 0.5, height 0.5.
  EXPECT_EQ(crop_edits("0, 0, 0.5, 1", full), (SetEdits{{0, 0.5, 1, 0.5}, 1}));
  Edits quarter{{0.5, 0.5, 0.5, 0.5}, 0};
  // A region is relative to the current crop: the corner is 0.5 + 0.5 * 0.5 = 0.75 and the size
  // 0.5 * 0.5 = 0.25.
  EXPECT_EQ(crop_edits("0.5,0.5,0.5,0.5", quarter), (SetEdits{{0.75, 0.75, 0.25, 0.25}, 0}));
  // In turn: past the right edge (0.6 + 0.5 = 1.1), zero width, too few numbers, too many, not a
  // number, empty, and negative. The current edits must come back for each.
  for (const char* bad :
       {"0.6,0,0.5,1", "0,0,0,1", "0,0,1", "0,0,1,1,1", "a,0,1,1", "", "-0.1,0,1,1"}) {
    EXPECT_EQ(crop_edits(std::string(bad), quarter), (SetEdits{quarter.crop, 0})) << bad;
  }
  EXPECT_EQ(crop_edits(std::nullopt, quarter), (SetEdits{quarter.crop, 0}));
}

TEST(PhotosPicture, DisplayedSizeAndReset) {
  OpenImage big{"/p.jpg", "P", 4000, 3000, std::nullopt};
  // The crop gives 2000 x 1500, and the quarter turn then swaps the sides.
  EXPECT_EQ(displayed_size(big, Edits{{0, 0, 0.5, 0.5}, 1}),
            (std::pair<uint32_t, uint32_t>{1500, 2000}));
  // 4000 * 0.00001 is 0.04 of a pixel, but the width is held at 1.
  EXPECT_EQ(displayed_size(big, Edits{{0, 0, 0.00001, 1}, 0}).first, 1u);
  // An offset of 0.0000005 lies within the 0.000001 tolerance, so these edits count as default and
  // no reset is offered.
  Edits almost{{0.0000005, 0, 1, 1}, 0};
  EXPECT_TRUE(is_default_edits(almost));
  EXPECT_FALSE(action(image_resource(big, almost), "reset"));
  almost.rotate_quarters = 1;
  Resource rotated = image_resource(big, almost);
  EXPECT_TRUE(action(rotated, "reset"));
  // Without a content hash the id is built from the path. The label gives the size after rotation,
  // not the stored 4000 x 3000.
  EXPECT_EQ(child(rotated, "photos.photo:path:/p.jpg#size")->label(), "3000 x 4000 pixels");
  EXPECT_FALSE(action(rotated, "export-edited-content"));
}

TEST(PhotosPicture, ImageResourceActions) {
  OpenImage img = image("Beach", 'a');
  Edits edits{{0, 0, 0.5, 1}, 3};
  Resource r = image_resource(img, edits);
  EXPECT_EQ(r.id(), "photos.photo:" + hex64('a'));
  EXPECT_EQ(r.kind(), "photos.image");
  EXPECT_EQ(action_keys(r), (std::vector<std::string>{"view", "rotate-right", "rotate-left", "crop",
                                                      "open", "copy", "share-reference",
                                                      "export-edited-content", "save", "reset"}));
  // Quarter turns wrap at four: 3 + 1 becomes 0, while turning left gives 2. The crop must survive
  // both.
  EXPECT_EQ(decode_photos_action(invoke(*action(r, "rotate-right")).payload).value(),
            PhotosAction(SetEdits{edits.crop, 0}));
  EXPECT_EQ(decode_photos_action(invoke(*action(r, "rotate-left")).payload).value(),
            PhotosAction(SetEdits{edits.crop, 2}));
  const auto* pattern = action(r, "crop")->params()[0].constraints();
  EXPECT_EQ((*pattern)["pattern"].get<std::string>().size(), 193u);
  EXPECT_EQ(invoke(*action(r, "crop"), {{"region", "0,0,1,0.5"}}).payload,
            encode_photos_action(crop_edits("0,0,1,0.5", edits)).payload);
  const ActionSpec& exported = *action(r, "export-edited-content");
  EXPECT_EQ(exported.contract_fields().result,
            vorn_actions::ActionResult::resource("vorn.content"));
  EXPECT_EQ(invoke(exported).operation_type, "photos.operation");
  // A path made only of blanks is encoded as null.
  EXPECT_EQ(invoke(*action(r, "save"), {{"path", "  "}}).payload, R"({"Save":{"path":null}})");
}

TEST(PhotosPicture, PhotographResource) {
  LibraryPhoto bare = photo("Hill", 'b');
  Resource r = photo_resource(bare, kReady);
  EXPECT_EQ(r.children().size(), 1u);  // size only: no metadata child
  EXPECT_EQ(r.children()[0].label(), "4000 x 3000 pixels");
  EXPECT_EQ(action_keys(r), (std::vector<std::string>{
                                "open", "favorite", "share-reference", "set-metadata",
                                "set-location", "recognize-text", "analyze-image", "remove"}));
  EXPECT_EQ(action(r, "favorite")->label(), "Favorite");
  EXPECT_TRUE(action(r, "remove")->is_destructive());
  // The people text is split at commas and trimmed, and a blank folder becomes an absent value
  // rather than a folder named " ".
  EXPECT_EQ(
      decode_photos_action(
          invoke(*action(r, "set-metadata"), {{"people", "Ann, Bo"}, {"folder", " "}}).payload)
          .value(),
      PhotosAction(SetMetadata{bare.id, std::nullopt, {"Ann", "Bo"}, {}, std::nullopt}));
  // Whole numbers are accepted as coordinates. The expected location carries the builder's default
  // source, "user".
  auto located = decode_photos_action(
      invoke(*action(r, "set-location"), {{"latitude", 1}, {"longitude", 2}}).payload);
  EXPECT_EQ(located.value(), PhotosAction(SetPhotoLocation{bare.id, location(1, 2)}));

  LibraryPhoto full = bare;
  full.favorite = true;
  full.folder = "Trips";
  full.people = {"Ann", "Bo"};
  full.location = location(1, 2, std::nullopt, "exif");
  full.analysis = ImageAnalysis{};
  full.analysis->description = "a hill";
  full.analysis->pets = {"dog"};
  full.analysis->provenance = provenance("local-vision", hex64('b'));
  // The same photograph with its optional fields filled in, but with vision not ready.
  Resource f = photo_resource(full, LocalVisionStatus::not_ready());
  EXPECT_EQ(child(f, bare.id + "#metadata")->label(),
            "Folder: Trips \u00b7 People: Ann, Bo \u00b7 Place: Shared location \u00b7 "
            "Description: a hill \u00b7 Pets: dog");
  EXPECT_EQ(child(f, bare.id + "#location")->label(),
            "Shared location \u00b7 explicitly shared from exif");
  EXPECT_EQ(action(f, "favorite")->label(), "Remove favorite");
  EXPECT_TRUE(action(f, "clear-location"));
  EXPECT_TRUE(action(f, "remove-analysis"));
  // Analysis stays listed when vision is not ready. It is marked unavailable, and its description
  // repeats the detail for the reader.
  const ActionSpec& analyze = *action(f, "analyze-image");
  EXPECT_FALSE(analyze.availability().available);
  EXPECT_EQ(analyze.availability().reason, "local_vision_unavailable");
  EXPECT_EQ(analyze.availability().detail, kVisionNotReady);
  EXPECT_EQ(*analyze.description(), "Unavailable: " + std::string(kVisionNotReady));
}

TEST(PhotosPicture, AnalysisResource) {
  ImageAnalysis a;
  for (int i = 0; i < 1000; ++i) a.ocr_text += "\u00e9";  // 2 bytes each
  a.pets = {"dog"};
  a.people = {"Ann", "Bo", "Cy"};
  a.provenance = provenance("local-ocr", hex64('a'));
  a.provenance.language = "deu";
  Resource r = analysis_resource("photos.photo:x", a, kReady);
  EXPECT_EQ(r.id(), "photos.photo:x#analysis");
  const Resource& ocr = r.children()[0];
  const Resource& text = ocr.children()[0];
  // The label counts characters while the parts are cut by bytes: 2000 bytes make four parts of
  // 480 and one of 80.
  EXPECT_EQ(text.label(), "Recognized text \u00b7 1000 characters \u00b7 5 parts");
  ASSERT_EQ(text.children().size(), 5u);
  EXPECT_EQ(text.children()[0].label().size(), 480u);
  EXPECT_EQ(text.children()[4].label().size(), 80u);
  EXPECT_EQ(text.children()[4].id(), "photos.photo:x#analysis/ocr/text/4");
  EXPECT_EQ(text.children()[4].kind(), "photos.analysis.ocr.text.part");
  const Resource& provenance = ocr.children()[1];
  EXPECT_EQ(provenance.label(), "OCR provenance");
  EXPECT_EQ(provenance.children()[3].id(), "photos.photo:x#analysis/ocr/provenance/revision");
  // The "local-ocr" builder leaves the revision empty, which is shown as "Not recorded".
  EXPECT_EQ(provenance.children()[3].label(), "Model revision: Not recorded");
  EXPECT_EQ(provenance.children()[3].kind(), "photos.analysis.provenance.revision");
  // No separate OCR provenance is set here, so the refresh takes its language from the shared
  // provenance.
  EXPECT_EQ(invoke(*action(ocr, "refresh")).payload,
            R"({"AnalyzeText":{"resource_id":"photos.photo:x","language":"deu"}})");

  const Resource& vision = r.children()[1];
  EXPECT_EQ(vision.children()[0].label(), "Description \u00b7 0 characters \u00b7 0 parts");
  EXPECT_EQ(vision.children()[2].label(), "1 pet");
  EXPECT_EQ(vision.children()[3].label(), "3 persons");
  EXPECT_EQ(vision.children()[3].children()[2].kind(), "photos.analysis.people.label");
  EXPECT_EQ(vision.children().size(), 5u);  // pets present: provenance of `provenance`
  EXPECT_TRUE(action(r, "remove")->is_destructive());

  a.pets.clear();
  Resource without_pets = analysis_resource("p", a, kReady);
  EXPECT_EQ(without_pets.children()[1].children().size(), 4u);
  // A provenance value too long for a label becomes a long text.
  a.ocr_provenance = a.provenance;
  // Once set, the OCR provenance is used in place of the shared one. 600 bytes split into 480 +
  // 120, hence two parts.
  a.ocr_provenance->engine = std::string(600, 'e');
  Resource long_engine = analysis_resource("p", a, kReady);
  const Resource& engine = long_engine.children()[0].children()[1].children()[1];
  EXPECT_EQ(engine.label(), "engine \u00b7 600 characters \u00b7 2 parts");
}

TEST(PhotosPicture, PlaceKeys) {
  // 488566.1 and 23522.2 round down to the nearest integer.
  EXPECT_EQ(place_key(location(48.85661, 2.35222, "Paris")), "488566:23522:Paris");
  // Both products are half a unit, -0.5 and 0.5, and round away from zero. A missing label leaves
  // the key ending in a colon.
  EXPECT_EQ(place_key(location(-0.00005, 0.00005)), "-1:1:");
  EXPECT_EQ(place_key(location(1e300, std::nan(""))), "2147483647:0:");
  EXPECT_EQ(place_label(location(0, 0)), "Shared location");
}

TEST(PhotosPicture, LocalVisionStatus) {
  // The active key and the selected model match the only profile and its only model, so readiness
  // depends on the three arguments alone.
  auto config = [](std::string endpoint, std::string revision, bool local = true) {
    model_providers::ProviderConfig c;
    c.active = "v";
    model_providers::ProviderProfile p;
    p.key = "v";
    p.endpoint = std::move(endpoint);
    p.local_analysis = local;
    p.selected_model = "m";
    p.models = {{"m", "Vision", std::move(revision)}};
    c.profiles = {p};
    return std::optional(c);
  };
  const std::string rev(40, 'a');
  EXPECT_FALSE(local_vision_status(std::nullopt).ready);
  // The scheme and host match in either case, a port or path is allowed, and the whole 127 block
  // counts as loopback.
  for (const char* ok : {"http://127.0.0.1:8080", "https://localhost/v1", "http://[::1]:1",
                         "HTTP://127.9.9.9", "http://LOCALHOST"}) {
    auto status = local_vision_status(config(ok, rev));
    EXPECT_TRUE(status.ready) << ok;
    EXPECT_EQ(status.model_label, "Vision (" + rev + ")") << ok;
  }
  // In turn: credentials, a private but not loopback address, another scheme, a name that merely
  // begins with localhost, an address outside 127, no scheme, and an IPv6 address other than ::1.
  for (const char* bad :
       {"http://user:pw@127.0.0.1", "http://10.0.0.1", "ftp://127.0.0.1",
        "http://localhost.example.com", "http://128.0.0.1", "127.0.0.1", "http://[::2]"}) {
    EXPECT_FALSE(local_vision_status(config(bad, rev)).ready) << bad;
  }
  // A revision must be 40 or 64 hex digits. Three are too few, and upper case is accepted.
  EXPECT_FALSE(local_vision_status(config("http://127.0.0.1", "abc")).ready);
  EXPECT_TRUE(local_vision_status(config("http://127.0.0.1", std::string(64, 'F'))).ready);
  EXPECT_FALSE(local_vision_status(config("http://127.0.0.1", rev, false)).ready);
  EXPECT_EQ(local_vision_status(config("http://127.0.0.1", "")).reason, kVisionNotReady);
}

}  // namespace
}  // namespace photos
