// The photos application's two payload families: PhotosAction (changes of the
// shared library or of the editor's edits, operation type "photos.action") and
// PhotosOperation (requests only the photos application on a device can carry
// out, "photos.operation").
//
// Plain values; the JSON form is codec.h's. Every variant is a struct named after
// the variant, holding its fields in their JSON order.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "apps/photos/src/records.h"

namespace photos {

// register_photos files the decoder under this string and decode errors carry it, so payloads
// written under another type string do not reach these variants.
inline constexpr std::string_view kActionType = "photos.action";
inline constexpr std::string_view kOperationType = "photos.operation";

// ---- changes of SetMetadataBatch
struct Keep {
  friend bool operator==(const Keep&, const Keep&) = default;
};
// Empties the field: an optional value becomes absent, a label list becomes empty.
struct Clear {
  friend bool operator==(const Clear&, const Clear&) = default;
};
// Replaces the whole value. For a label list that means the complete new list; duplicates in it
// are not filtered out but left to the metadata check that follows the change.
template <typename T>
struct Set {
  T value;
  friend bool operator==(const Set&, const Set&) = default;
};
// Appends the labels not yet present and keeps the order of the rest: {a, b} with Add {b, c}
// becomes {a, b, c}.
struct Add {
  std::vector<std::string> labels;
  friend bool operator==(const Add&, const Add&) = default;
};
// Labels the photograph does not carry are passed over: {a, b} with Remove {b, c} becomes {a}.
struct Remove {
  std::vector<std::string> labels;
  friend bool operator==(const Remove&, const Remove&) = default;
};
// Keep stands first, so a default-constructed change leaves its field alone. Moving another
// alternative to the front would make an unset field of SetMetadataBatch clear or replace data.
template <typename T>
using MetadataChange = std::variant<Keep, Clear, Set<T>>;
using LabelListChange = std::variant<Keep, Clear, Set<std::vector<std::string>>, Add, Remove>;

// ---- TimelineAnchor
struct Day {
  std::string day;
  friend bool operator==(const Day&, const Day&) = default;
};
// Day and Month wrap the same kind of string; only the type tells the variant which precision is
// meant.
struct Month {
  std::string month;
  friend bool operator==(const Month&, const Month&) = default;
};
using TimelineAnchor = std::variant<Day, Month>;

// ---- PhotosAction variants, in variant-index order
struct SetEdits {
  // Fractions of the image, not pixels. The applier wants x and y at least 0, w and h above 0, and
  // x + w and y + h at most 1: x 0.25 with w 0.75 passes, with w 0.8 it is refused.
  Rect01 crop;
  // Quarter turns from 0 to 3; the applier refuses 4 and above instead of wrapping them.
  uint8_t rotate_quarters = 0;
  friend bool operator==(const SetEdits&, const SetEdits&) = default;
};
// The photo's id must equal the one derived from its image. If the library already holds that id,
// the stored record stays as it is and is merely opened.
struct ImportPhoto {
  LibraryPhoto photo;
  friend bool operator==(const ImportPhoto&, const ImportPhoto&) = default;
};
// Fills a missing capture time but never replaces one. The location replaces only an absent or
// EXIF one, and an absent location here removes a stored EXIF location.
struct RefreshImportedMetadata {
  std::string photo_id;
  std::optional<std::string> captured_at;
  std::optional<PhotoLocation> location;
  friend bool operator==(const RefreshImportedMetadata&, const RefreshImportedMetadata&) = default;
};
struct SelectPhoto {
  std::string photo_id;
  friend bool operator==(const SelectPhoto&, const SelectPhoto&) = default;
};
// Also takes the id out of the albums and closes the image if it is the open one.
struct RemovePhoto {
  std::string photo_id;
  friend bool operator==(const RemovePhoto&, const RemovePhoto&) = default;
};
struct SetFavorite {
  std::string photo_id;
  bool favorite = false;
  friend bool operator==(const SetFavorite&, const SetFavorite&) = default;
};
// The batch succeeds or fails as a whole: one id that is no longer in the library refuses it for
// the others too.
struct SetFavorites {
  std::vector<std::string> photo_ids;
  bool favorite = false;
  friend bool operator==(const SetFavorites&, const SetFavorites&) = default;
};
// Replaces all four fields at once, so an absent folder or capture time clears the stored one and
// an empty list removes the labels. To leave a field alone, use SetMetadataBatch with Keep. The
// location is not touched.
struct SetMetadata {
  std::string photo_id;
  std::optional<std::string> folder;
  std::vector<std::string> people;
  std::vector<std::string> tags;
  std::optional<std::string> captured_at;
  friend bool operator==(const SetMetadata&, const SetMetadata&) = default;
};
struct SetMetadataBatch {
  std::vector<std::string> photo_ids;
  MetadataChange<std::string> folder;
  LabelListChange people;
  LabelListChange tags;
  // A Set value must already be in canonical form; SetMetadata converts its capture time, this
  // variant does not.
  MetadataChange<std::string> captured_at;
  MetadataChange<PhotoLocation> location;
  friend bool operator==(const SetMetadataBatch&, const SetMetadataBatch&) = default;
};
// `photo_ids` is the complete membership, not an addition: photographs that carry the person but
// are not listed lose the label. An empty list takes the person off every photograph.
struct SetPersonMembership {
  std::string person;
  std::vector<std::string> photo_ids;
  friend bool operator==(const SetPersonMembership&, const SetPersonMembership&) = default;
};
// Renaming to a label that a photograph already carries merges the two, so no duplicate arises.
struct RenamePerson {
  std::string from;
  std::string to;
  friend bool operator==(const RenamePerson&, const RenamePerson&) = default;
};
struct RemovePerson {
  std::string person;
  friend bool operator==(const RemovePerson&, const RemovePerson&) = default;
};
struct SetImageAnalysis {
  std::string photo_id;
  // Absent means that the stored analysis is removed.
  std::optional<ImageAnalysis> analysis;
  friend bool operator==(const SetImageAnalysis&, const SetImageAnalysis&) = default;
};
// Replaces only the OCR part or only the vision part, chosen by the provenance source; the other
// part survives if it describes the same content.
struct MergeImageAnalysis {
  std::string photo_id;
  ImageAnalysis analysis;
  friend bool operator==(const MergeImageAnalysis&, const MergeImageAnalysis&) = default;
};
struct SetPhotoLocation {
  std::string photo_id;
  PhotoLocation location;
  friend bool operator==(const SetPhotoLocation&, const SetPhotoLocation&) = default;
};
struct ClearPhotoLocation {
  std::string photo_id;
  friend bool operator==(const ClearPhotoLocation&, const ClearPhotoLocation&) = default;
};
struct CreateAlbum {
  std::string id;
  std::string name;
  friend bool operator==(const CreateAlbum&, const CreateAlbum&) = default;
};
struct RenameAlbum {
  std::string id;
  std::string name;
  friend bool operator==(const RenameAlbum&, const RenameAlbum&) = default;
};
struct RemoveAlbum {
  std::string id;
  friend bool operator==(const RemoveAlbum&, const RemoveAlbum&) = default;
};
// Replaces the album's whole list and keeps the given order; a repeated id is refused.
struct SetAlbumMembership {
  std::string album_id;
  std::vector<std::string> photo_ids;
  friend bool operator==(const SetAlbumMembership&, const SetAlbumMembership&) = default;
};
struct SaveAlbum {
  std::string id;
  std::string name;
  std::vector<std::string> photo_ids;
  // True demands that the id is still free, false that the album exists, so a save can neither
  // overwrite an album by accident nor bring a removed one back.
  bool create = false;
  friend bool operator==(const SaveAlbum&, const SaveAlbum&) = default;
};

using PhotosAction =
    std::variant<SetEdits, ImportPhoto, RefreshImportedMetadata, SelectPhoto, RemovePhoto,
                 SetFavorite, SetFavorites, SetMetadata, SetMetadataBatch, SetPersonMembership,
                 RenamePerson, RemovePerson, SetImageAnalysis, MergeImageAnalysis, SetPhotoLocation,
                 ClearPhotoLocation, CreateAlbum, RenameAlbum, RemoveAlbum, SetAlbumMembership,
                 SaveAlbum>;

// ---- PhotosOperation variants, in variant-index order
#define PHOTOS_UNIT_OPERATION(T)                          \
  struct T {                                              \
    friend bool operator==(const T&, const T&) = default; \
  }
// Operations without fields still need a type each, because the type is all that tells them apart
// in the variant. The macro ends without a semicolon, so each use supplies it.
PHOTOS_UNIT_OPERATION(View);
PHOTOS_UNIT_OPERATION(ViewLibrary);
struct ViewTimeline {
  std::optional<TimelineAnchor> anchor;
  friend bool operator==(const ViewTimeline&, const ViewTimeline&) = default;
};
PHOTOS_UNIT_OPERATION(ViewPeople);
PHOTOS_UNIT_OPERATION(ManagePeopleRecognition);
PHOTOS_UNIT_OPERATION(EnablePeopleRecognition);
PHOTOS_UNIT_OPERATION(AnalyzePeopleLibrary);
PHOTOS_UNIT_OPERATION(ViewLibraryAnalysis);
PHOTOS_UNIT_OPERATION(AnalyzeLibrary);
PHOTOS_UNIT_OPERATION(PauseLibraryAnalysis);
PHOTOS_UNIT_OPERATION(ResumeLibraryAnalysis);
PHOTOS_UNIT_OPERATION(RetryLibraryAnalysisFailures);
PHOTOS_UNIT_OPERATION(ViewFavorites);
PHOTOS_UNIT_OPERATION(ViewAlbums);
PHOTOS_UNIT_OPERATION(ViewPlaces);
struct ViewPlace {
  std::string place_key;
  friend bool operator==(const ViewPlace&, const ViewPlace&) = default;
};
struct ViewAlbum {
  std::string album_id;
  friend bool operator==(const ViewAlbum&, const ViewAlbum&) = default;
};
struct ViewFolder {
  std::string folder;
  friend bool operator==(const ViewFolder&, const ViewFolder&) = default;
};
struct ViewPerson {
  std::string person;
  friend bool operator==(const ViewPerson&, const ViewPerson&) = default;
};
struct ViewTag {
  std::string tag;
  friend bool operator==(const ViewTag&, const ViewTag&) = default;
};
struct ViewObject {
  std::string object;
  friend bool operator==(const ViewObject&, const ViewObject&) = default;
};
struct ViewPet {
  std::string pet;
  friend bool operator==(const ViewPet&, const ViewPet&) = default;
};
// An absent path and an empty one are different values and compare unequal.
struct Open {
  std::optional<std::string> path;
  friend bool operator==(const Open&, const Open&) = default;
};
struct ImportDirectory {
  std::optional<std::string> path;
  bool retain_exif_location = true;
  friend bool operator==(const ImportDirectory&, const ImportDirectory&) = default;
};
struct ImportCameraMedia {
  std::string media_id;
  std::string name;
  friend bool operator==(const ImportCameraMedia&, const ImportCameraMedia&) = default;
};
struct ReindexDirectory {
  std::string path;
  bool retain_exif_location = true;
  friend bool operator==(const ReindexDirectory&, const ReindexDirectory&) = default;
};
PHOTOS_UNIT_OPERATION(Copy);
struct ShareReference {
  std::string resource_id;
  friend bool operator==(const ShareReference&, const ShareReference&) = default;
};
// Carries the edits by value, so a later change of the document's edits does not alter a request
// already made.
struct ExportEditedContent {
  std::string resource_id;
  std::string source_content;
  Edits edits;
  friend bool operator==(const ExportEditedContent&, const ExportEditedContent&) = default;
};
struct Save {
  std::optional<std::string> path;
  friend bool operator==(const Save&, const Save&) = default;
};
struct AnalyzeText {
  std::string resource_id;
  std::string language;
  friend bool operator==(const AnalyzeText&, const AnalyzeText&) = default;
};
struct AnalyzeImage {
  std::string resource_id;
  friend bool operator==(const AnalyzeImage&, const AnalyzeImage&) = default;
};
#undef PHOTOS_UNIT_OPERATION

using PhotosOperation =
    std::variant<View, ViewLibrary, ViewTimeline, ViewPeople, ManagePeopleRecognition,
                 EnablePeopleRecognition, AnalyzePeopleLibrary, ViewLibraryAnalysis, AnalyzeLibrary,
                 PauseLibraryAnalysis, ResumeLibraryAnalysis, RetryLibraryAnalysisFailures,
                 ViewFavorites, ViewAlbums, ViewPlaces, ViewPlace, ViewAlbum, ViewFolder,
                 ViewPerson, ViewTag, ViewObject, ViewPet, Open, ImportDirectory, ImportCameraMedia,
                 ReindexDirectory, Copy, ShareReference, ExportEditedContent, Save, AnalyzeText,
                 AnalyzeImage>;

}  // namespace photos
