/*
 * Pins the JSON form of photos actions and operations, the reader's error messages and the way
 * photograph ids are built. The round-trip tests run tables of value and exact text, encoding the
 * value and decoding the literal separately. A renamed field, a changed field order or a different
 * spelling of an absent value therefore fails here.
 */
#include "apps/photos/src/codec.h"

#include <gtest/gtest.h>

#include "apps/photos/src/test_support.h"

namespace photos {
namespace {

using namespace testing;

TEST(PhotosCodec, ActionsRoundTripInTheirJsonShape) {
  // Puts Set, Add, Clear and Keep into one record: changes with a value become one-member objects,
  // those without become bare strings. Set appears with both a plain string and a whole location.
  SetMetadataBatch batch{{"photos.photo:a"},
                         Set<std::string>{"Trips"},
                         Add{{"Ann", "Bo"}},
                         Clear{},
                         Keep{},
                         Set<PhotoLocation>{location(1.5, 2, "Home")}};
  // Reals keep a decimal point even when whole, so the crop's 0 is written 0.0, while
  // `rotate_quarters` stays the integer 3.
  const std::pair<PhotosAction, std::string> cases[] = {
      {SetFavorite{"photos.photo:a", true},
       R"({"SetFavorite":{"photo_id":"photos.photo:a","favorite":true}})"},
      {SetEdits{{0, 0, 1, 0.5}, 3},
       R"({"SetEdits":{"crop":{"x":0.0,"y":0.0,"w":1.0,"h":0.5},"rotate_quarters":3}})"},
      {RefreshImportedMetadata{"p", std::nullopt, std::nullopt},
       R"({"RefreshImportedMetadata":{"photo_id":"p","captured_at":null,"location":null}})"},
      {batch,
       R"({"SetMetadataBatch":{"photo_ids":["photos.photo:a"],"folder":{"Set":"Trips"},)"
       R"("people":{"Add":["Ann","Bo"]},"tags":"Clear","captured_at":"Keep","location":{"Set":)"
       R"({"latitude":1.5,"longitude":2.0,"label":"Home","provenance":{"source":"user",)"
       R"("scope":"shared"}}}}})"},
  };
  for (const auto& [action, json] : cases) {
    auto encoded = encode_photos_action(action);
    EXPECT_EQ(encoded.operation_type, "photos.action");
    EXPECT_EQ(encoded.payload, json);
    // Decodes the expected literal rather than the encoder's output, so matching mistakes in
    // writer and reader cannot cancel out.
    auto decoded = decode_photos_action(json);
    ASSERT_TRUE(decoded.ok()) << decoded.error().message();
    EXPECT_EQ(decoded.value(), action);
  }
}

TEST(PhotosCodec, OperationsUseBareStringsForUnitVariants) {
  // The two timeline cases show an optional enum inside a variant: null when absent, otherwise
  // tagged again, giving `Month` as a member name and `month` as its field.
  const std::pair<PhotosOperation, std::string> cases[] = {
      {ViewLibrary{}, R"("ViewLibrary")"},
      {ViewTimeline{}, R"({"ViewTimeline":{"anchor":null}})"},
      {ViewTimeline{Month{"2024-02"}},
       R"({"ViewTimeline":{"anchor":{"Month":{"month":"2024-02"}}}})"},
      {ImportDirectory{std::nullopt, true},
       R"({"ImportDirectory":{"path":null,"retain_exif_location":true}})"},
      {AnalyzeText{"photos.photo:a", "eng"},
       R"({"AnalyzeText":{"resource_id":"photos.photo:a","language":"eng"}})"},
  };
  for (const auto& [operation, json] : cases) {
    auto encoded = encode_photos_operation(operation);
    // Encoding an operation returns a Result, unlike encoding an action, so success is asserted
    // before the payload is read.
    ASSERT_TRUE(encoded.ok());
    EXPECT_EQ(encoded->operation_type, "photos.operation");
    EXPECT_EQ(encoded->payload, json);
    auto decoded = decode_photos_operation(json);
    ASSERT_TRUE(decoded.ok()) << decoded.error().message();
    EXPECT_EQ(decoded.value(), operation);
  }
}

TEST(PhotosCodec, ReadingIsStrict) {
  // Each payload breaks one rule. The number 256 is one above the largest u8, and the bare strings
  // "SetFavorite" and "Set" name variants that need a value.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"Fly":{}})", "unknown variant `Fly`, expected one of `SetEdits`"},
      {R"({"SetFavorite":{"photo_id":"p"}})", "missing field `favorite`"},
      {R"({"SetFavorite":{"photo_id":"p","favorite":true,"favorite":false}})",
       "duplicate field `favorite`"},
      {R"({"SetFavorite":{"photo_id":"p","favorite":1}})", "invalid type: integer `1`"},
      {R"({"SetEdits":{"crop":{"x":0,"y":0,"w":1,"h":1},"rotate_quarters":256}})",
       "invalid value: integer `256`, expected u8"},
      {R"({"SetFavorite":{"photo_id":"p","favorite":true}} x)", "parse error"},
      {R"({"SetFavorite":{"photo_id":"p","favorite":true},"SelectPhoto":{"photo_id":"p"}})",
       "map with 2 entries"},
      {R"("SetFavorite")", "expected struct variant"},
      {R"({"SetMetadataBatch":{"photo_ids":[],"folder":"Set","people":"Keep","tags":"Keep",)"
       R"("captured_at":"Keep","location":"Keep"}})",
       "expected newtype variant"},
  };
  for (const auto& [payload, message] : cases) {
    auto decoded = decode_photos_action(payload);
    ASSERT_FALSE(decoded.ok()) << payload;
    // Matches a fragment, so the rest of the sentence is free to change: the unknown variant case
    // pins the start of the list of names, not the names after `SetEdits`.
    EXPECT_NE(decoded.error().message().find(message), std::string::npos)
        << payload << " -> " << decoded.error().message();
  }
  // Optional fields may be left out; unknown members are ignored.
  auto decoded = decode_photos_action(R"({"RefreshImportedMetadata":{"photo_id":"p","x":1}})");
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded.value(), PhotosAction(RefreshImportedMetadata{"p", {}, {}}));
}

TEST(PhotosCodec, AnalysisLeavesOutAbsentComponentProvenance) {
  ImageAnalysis analysis;
  analysis.ocr_text = "hi";
  analysis.provenance = provenance("user", "");
  std::string json = to_json_text(analysis);
  // Searches for the bare name, so writing the field as null would fail too.
  EXPECT_EQ(json.find("ocr_provenance"), std::string::npos);
  analysis.vision_provenance = provenance("user", "");
  json = to_json_text(analysis);
  EXPECT_NE(json.find("\"vision_provenance\""), std::string::npos);
  // The text now holds the vision provenance but still lacks the OCR one, so equality also proves
  // that a left-out field reads back as absent.
  EXPECT_EQ(from_json_text<ImageAnalysis>(json).value(), analysis);
}

TEST(PhotosCodec, PhotographIdsComeFromTheImage) {
  // Both images are named "a"; the one with a hash gets an id without any trace of its path, the
  // other falls back to the path behind a "path:" marker.
  EXPECT_EQ(photo_id_of(image("a", 'b')), "photos.photo:" + hex64('b'));
  EXPECT_EQ(photo_id_of(image("a")), "photos.photo:path:/pictures/a.jpg");
  LibraryPhoto p = photo_from_image(image("a", 'b'));
  // A photograph made from an image starts without user choices or analysis.
  EXPECT_FALSE(p.favorite);
  EXPECT_FALSE(p.analysis);
  EXPECT_TRUE(p.people.empty());
}

}  // namespace
}  // namespace photos
