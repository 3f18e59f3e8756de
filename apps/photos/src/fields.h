// The field table of every record and enum variant of records.h and action.h:
// its JSON name and its fields' names and member pointers, in JSON order. Shared
// by the codec and by tests that generate values; not part of the contract.
#pragma once

#include <string_view>
#include <type_traits>

#include "apps/photos/src/action.h"
#include "apps/photos/src/records.h"
#include "host/actions/field_table.h"

namespace photos::detail {

using vorn_actions::fields::F;
using vorn_actions::fields::Omittable;

// Declared without a definition, so using a type that has no table below is a compile error and
// not a silently empty record.
template <typename T>
struct Fields;

// The type's own C++ name is turned into its JSON name, so renaming a struct also changes the
// JSON. The field list may be empty, as for Keep.
#define PHOTOS_FIELDS(T, ...) VORN_RECORD_FIELDS(T, #T, __VA_ARGS__)

// The string is the JSON key and the member pointer says where the value lives. A member can be
// renamed freely, but changing the string changes the format.
PHOTOS_FIELDS(OpenImage, F("path", &OpenImage::path), F("name", &OpenImage::name),
              F("width", &OpenImage::width), F("height", &OpenImage::height),
              F("content", &OpenImage::content));
PHOTOS_FIELDS(LocationProvenance, F("source", &LocationProvenance::source),
              F("scope", &LocationProvenance::scope));
PHOTOS_FIELDS(PhotoLocation, F("latitude", &PhotoLocation::latitude),
              F("longitude", &PhotoLocation::longitude), F("label", &PhotoLocation::label),
              F("provenance", &PhotoLocation::provenance));
PHOTOS_FIELDS(AnalysisProvenance, F("source", &AnalysisProvenance::source),
              F("engine", &AnalysisProvenance::engine),
              F("model_id", &AnalysisProvenance::model_id),
              F("model_revision", &AnalysisProvenance::model_revision),
              F("language", &AnalysisProvenance::language),
              F("content", &AnalysisProvenance::content), F("scope", &AnalysisProvenance::scope));
// The last two provenances are the only Omittable fields in these tables. When they are unset,
// ocr_component and vision_component in doc_write.cc use `provenance` in their place, so that one
// remains the general fallback.
PHOTOS_FIELDS(ImageAnalysis, F("ocr_text", &ImageAnalysis::ocr_text),
              F("description", &ImageAnalysis::description), F("objects", &ImageAnalysis::objects),
              F("pets", &ImageAnalysis::pets), F("people", &ImageAnalysis::people),
              F("provenance", &ImageAnalysis::provenance),
              Omittable("ocr_provenance", &ImageAnalysis::ocr_provenance),
              Omittable("vision_provenance", &ImageAnalysis::vision_provenance));
// The key here is `text`, while the same content is `ocr_text` in ImageAnalysis. ocr_component
// copies one to the other by position, so the member order in the struct matters too.
PHOTOS_FIELDS(OcrAnalysisComponent, F("text", &OcrAnalysisComponent::text),
              F("provenance", &OcrAnalysisComponent::provenance));
// Has no `people` field, and neither does the OCR part. The people of an analysis are therefore
// found only in the full ImageAnalysis entry.
PHOTOS_FIELDS(VisionAnalysisComponent, F("description", &VisionAnalysisComponent::description),
              F("objects", &VisionAnalysisComponent::objects),
              F("pets", &VisionAnalysisComponent::pets),
              F("provenance", &VisionAnalysisComponent::provenance));
// This is the form of a photograph as one JSON value, for example inside a PhotoLibrary. The
// document writer stores the fields apart, each in its own map under the photograph's id, so a
// field added here needs its own write there.
PHOTOS_FIELDS(LibraryPhoto, F("id", &LibraryPhoto::id), F("image", &LibraryPhoto::image),
              F("favorite", &LibraryPhoto::favorite), F("folder", &LibraryPhoto::folder),
              F("people", &LibraryPhoto::people), F("tags", &LibraryPhoto::tags),
              F("captured_at", &LibraryPhoto::captured_at), F("location", &LibraryPhoto::location),
              F("analysis", &LibraryPhoto::analysis));
// The whole-value form of an album. In the document, name and photo_ids are separate entries,
// which lets a rename leave the member list alone.
PHOTOS_FIELDS(Album, F("id", &Album::id), F("name", &Album::name),
              F("photo_ids", &Album::photo_ids));
// ensure_library parses this record from the root text when the document has no library map yet,
// so its keys must go on matching text that is already stored.
PHOTOS_FIELDS(PhotoLibrary, F("photos", &PhotoLibrary::photos), F("albums", &PhotoLibrary::albums));
// The label is part of the value because the index key holds only a hash of it.
PHOTOS_FIELDS(MetadataIndexEntry, F("label", &MetadataIndexEntry::label),
              F("count", &MetadataIndexEntry::count));
PHOTOS_FIELDS(Rect01, F("x", &Rect01::x), F("y", &Rect01::y), F("w", &Rect01::w),
              F("h", &Rect01::h));
// write_edits stores these two fields under separate keys and compares each one on its own.
PHOTOS_FIELDS(Edits, F("crop", &Edits::crop), F("rotate_quarters", &Edits::rotate_quarters));

// Keep and Clear have no fields: which alternative is chosen is the whole message. Keep leaves a
// value as it is, and Clear asks for it to be emptied.
PHOTOS_FIELDS(Keep);
PHOTOS_FIELDS(Clear);
PHOTOS_FIELDS(Day, F("day", &Day::day));
PHOTOS_FIELDS(Month, F("month", &Month::month));

PHOTOS_FIELDS(SetEdits, F("crop", &SetEdits::crop),
              F("rotate_quarters", &SetEdits::rotate_quarters));
PHOTOS_FIELDS(ImportPhoto, F("photo", &ImportPhoto::photo));
PHOTOS_FIELDS(RefreshImportedMetadata, F("photo_id", &RefreshImportedMetadata::photo_id),
              F("captured_at", &RefreshImportedMetadata::captured_at),
              F("location", &RefreshImportedMetadata::location));
PHOTOS_FIELDS(SelectPhoto, F("photo_id", &SelectPhoto::photo_id));
PHOTOS_FIELDS(RemovePhoto, F("photo_id", &RemovePhoto::photo_id));
PHOTOS_FIELDS(SetFavorite, F("photo_id", &SetFavorite::photo_id),
              F("favorite", &SetFavorite::favorite));
PHOTOS_FIELDS(SetFavorites, F("photo_ids", &SetFavorites::photo_ids),
              F("favorite", &SetFavorites::favorite));
// Unlike the batch form below, this one has no location field.
PHOTOS_FIELDS(SetMetadata, F("photo_id", &SetMetadata::photo_id), F("folder", &SetMetadata::folder),
              F("people", &SetMetadata::people), F("tags", &SetMetadata::tags),
              F("captured_at", &SetMetadata::captured_at));
// encode_metadata_batch in forms.cc fills this struct by position, so reordering its members would
// put changes into the wrong fields wherever the types still fit.
PHOTOS_FIELDS(SetMetadataBatch, F("photo_ids", &SetMetadataBatch::photo_ids),
              F("folder", &SetMetadataBatch::folder), F("people", &SetMetadataBatch::people),
              F("tags", &SetMetadataBatch::tags), F("captured_at", &SetMetadataBatch::captured_at),
              F("location", &SetMetadataBatch::location));
PHOTOS_FIELDS(SetPersonMembership, F("person", &SetPersonMembership::person),
              F("photo_ids", &SetPersonMembership::photo_ids));
PHOTOS_FIELDS(RenamePerson, F("from", &RenamePerson::from), F("to", &RenamePerson::to));
PHOTOS_FIELDS(RemovePerson, F("person", &RemovePerson::person));
PHOTOS_FIELDS(SetImageAnalysis, F("photo_id", &SetImageAnalysis::photo_id),
              F("analysis", &SetImageAnalysis::analysis));
PHOTOS_FIELDS(MergeImageAnalysis, F("photo_id", &MergeImageAnalysis::photo_id),
              F("analysis", &MergeImageAnalysis::analysis));
PHOTOS_FIELDS(SetPhotoLocation, F("photo_id", &SetPhotoLocation::photo_id),
              F("location", &SetPhotoLocation::location));
PHOTOS_FIELDS(ClearPhotoLocation, F("photo_id", &ClearPhotoLocation::photo_id));
PHOTOS_FIELDS(CreateAlbum, F("id", &CreateAlbum::id), F("name", &CreateAlbum::name));
PHOTOS_FIELDS(RenameAlbum, F("id", &RenameAlbum::id), F("name", &RenameAlbum::name));
PHOTOS_FIELDS(RemoveAlbum, F("id", &RemoveAlbum::id));
PHOTOS_FIELDS(SetAlbumMembership, F("album_id", &SetAlbumMembership::album_id),
              F("photo_ids", &SetAlbumMembership::photo_ids));
// Carries the name, the members and a `create` flag in one action, where CreateAlbum and
// SetAlbumMembership each carry a part.
PHOTOS_FIELDS(SaveAlbum, F("id", &SaveAlbum::id), F("name", &SaveAlbum::name),
              F("photo_ids", &SaveAlbum::photo_ids), F("create", &SaveAlbum::create));

// From here on come the operations. Counted from 0, this run puts ViewPet at 21 and Open at 22, in
// line with the case numbers of contract_of in forms.cc. Those numbers follow the order of the
// variant itself, so moving a line here does not change them.
PHOTOS_FIELDS(View);
PHOTOS_FIELDS(ViewLibrary);
PHOTOS_FIELDS(ViewTimeline, F("anchor", &ViewTimeline::anchor));
PHOTOS_FIELDS(ViewPeople);
PHOTOS_FIELDS(ManagePeopleRecognition);
PHOTOS_FIELDS(EnablePeopleRecognition);
PHOTOS_FIELDS(AnalyzePeopleLibrary);
PHOTOS_FIELDS(ViewLibraryAnalysis);
PHOTOS_FIELDS(AnalyzeLibrary);
PHOTOS_FIELDS(PauseLibraryAnalysis);
PHOTOS_FIELDS(ResumeLibraryAnalysis);
PHOTOS_FIELDS(RetryLibraryAnalysisFailures);
PHOTOS_FIELDS(ViewFavorites);
PHOTOS_FIELDS(ViewAlbums);
PHOTOS_FIELDS(ViewPlaces);
PHOTOS_FIELDS(ViewPlace, F("place_key", &ViewPlace::place_key));
PHOTOS_FIELDS(ViewAlbum, F("album_id", &ViewAlbum::album_id));
PHOTOS_FIELDS(ViewFolder, F("folder", &ViewFolder::folder));
PHOTOS_FIELDS(ViewPerson, F("person", &ViewPerson::person));
PHOTOS_FIELDS(ViewTag, F("tag", &ViewTag::tag));
PHOTOS_FIELDS(ViewObject, F("object", &ViewObject::object));
PHOTOS_FIELDS(ViewPet, F("pet", &ViewPet::pet));
// The path may be unset, both here and in Save: encode_file_operation leaves it so when the
// argument is missing or blank.
PHOTOS_FIELDS(Open, F("path", &Open::path));
PHOTOS_FIELDS(ImportDirectory, F("path", &ImportDirectory::path),
              F("retain_exif_location", &ImportDirectory::retain_exif_location));
PHOTOS_FIELDS(ImportCameraMedia, F("media_id", &ImportCameraMedia::media_id),
              F("name", &ImportCameraMedia::name));
// Has the same keys as ImportDirectory, but encode_folder_operation fills the path differently: a
// blank one is left unset for an import and passed as an empty string here.
PHOTOS_FIELDS(ReindexDirectory, F("path", &ReindexDirectory::path),
              F("retain_exif_location", &ReindexDirectory::retain_exif_location));
PHOTOS_FIELDS(Copy);
PHOTOS_FIELDS(ShareReference, F("resource_id", &ShareReference::resource_id));
PHOTOS_FIELDS(ExportEditedContent, F("resource_id", &ExportEditedContent::resource_id),
              F("source_content", &ExportEditedContent::source_content),
              F("edits", &ExportEditedContent::edits));
PHOTOS_FIELDS(Save, F("path", &Save::path));
PHOTOS_FIELDS(AnalyzeText, F("resource_id", &AnalyzeText::resource_id),
              F("language", &AnalyzeText::language));
PHOTOS_FIELDS(AnalyzeImage, F("resource_id", &AnalyzeImage::resource_id));
#undef PHOTOS_FIELDS

// Variants that carry one value directly: `{"Set": value}`.
template <typename T>
struct Newtype : std::false_type {};
// One specialization serves every value type, since the JSON name does not depend on T: a text and
// a location are both written under "Set".
template <typename T>
struct Newtype<Set<T>> : std::true_type {
  static constexpr std::string_view name = "Set";
  // Returns a reference into the variant, so a reader can fill the value in place. The const
  // overload serves code that only reads it.
  static auto& get(Set<T>& v) { return v.value; }
  static const auto& get(const Set<T>& v) { return v.value; }
};
// The labels stand directly under the name, as in {"Add": ["a", "b"]}, with no inner "labels" key.
template <>
struct Newtype<Add> : std::true_type {
  static constexpr std::string_view name = "Add";
  static auto& get(Add& v) { return v.labels; }
  static const auto& get(const Add& v) { return v.labels; }
};
// Needed for the same reason as Add: without it Remove would fall back to the false primary
// template and then need a Fields table, which it does not have.
template <>
struct Newtype<Remove> : std::true_type {
  static constexpr std::string_view name = "Remove";
  static auto& get(Remove& v) { return v.labels; }
  static const auto& get(const Remove& v) { return v.labels; }
};

// The primary template answers for MetadataChange with any value type. It also answers for every
// enum without its own line below, so a new enum has to be given a name here or it will go by
// "MetadataChange".
template <typename V>
struct EnumName {
  static constexpr std::string_view value = "MetadataChange";
};
VORN_ENUM_NAME(LabelListChange, "LabelListChange");
VORN_ENUM_NAME(TimelineAnchor, "TimelineAnchor");
VORN_ENUM_NAME(PhotosAction, "PhotosAction");
VORN_ENUM_NAME(PhotosOperation, "PhotosOperation");

// The photos types as record_codec.h writes and reads them.
struct Schema : vorn_actions::fields::Schema<Fields, EnumName> {
  // Hands the traits above to the codec through the schema. The `detail::` prefix makes it refer
  // to the namespace-level template and not to a member of the same name.
  template <typename X>
  using Newtype = detail::Newtype<X>;
};

}  // namespace photos::detail
