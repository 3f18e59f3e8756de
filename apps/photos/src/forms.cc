/*
 * Turns form arguments into encoded photo actions and operations, and builds the action specs that
 * offer them. Some specs encode a given value at once and return that payload whatever the
 * arguments; the others read their arguments each time they run. The argument helpers trim text
 * and treat blank as missing, and the apply flags decide whether a metadata field is changed at
 * all. Specs for operations also get a contract, chosen by the operation's position in its
 * variant. An operation that cannot be encoded gives an invalid-arguments result, or no spec when
 * its payload is fixed.
 */
#include "apps/photos/src/forms.h"

#include <cmath>

#include "apps/photos/src/check.h"
#include "apps/photos/src/codec.h"

namespace photos {
namespace {

using vorn_actions::ActionContract;
using vorn_actions::Json;
using vorn_actions::ParamKind;
using Effect = ActionContract::Effect;

const std::vector<std::string> kPresentation = {"device-local", "presentation"};
const std::vector<std::string> kFiles = {"device-local", "filesystem", "portal", "sensitive-path"};
const std::vector<std::string> kSharedAnalysis = {"device-local", "privacy-sensitive",
                                                  "local-analysis", "explicit-share"};

// The cases are positions in the PhotosOperation variant. Inserting or moving an alternative
// shifts every later number with no compile error, and an index without a case gets the
// presentation contract, so update this switch together with the variant.
ActionContract contract_of(size_t index) {
  switch (index) {
    case 4:
      return {Effect::kLocalOperation,
              false,
              {"device-local", "privacy-sensitive", "signed-model", "settings-route"}};
    case 5:
      return {Effect::kLocalOperation,
              false,
              {"device-local", "privacy-sensitive", "explicit-consent"}};
    case 6:
      return {Effect::kLocalJob,
              true,
              {"device-local", "privacy-sensitive", "local-analysis", "biometric",
               "explicit-consent", "not-shared"}};
    case 7:
      return {Effect::kPresentation, false, {"device-local", "presentation", "local-analysis"}};
    case 8:
    case 10:
    case 11:
    case 30:
    case 31:
      return {Effect::kLocalJob, true, kSharedAnalysis};
    case 9:
      return {Effect::kLocalOperation, false, {"device-local", "local-analysis", "job-control"}};
    case 22:
    case 28:
      return {Effect::kLocalOperation, false, kFiles};
    case 23:
    case 24:
    case 25:
    case 29:
      return {Effect::kLocalOperation, true, kFiles};
    case 26:
    case 27:
      return {Effect::kLocalOperation, false, {"device-local", "clipboard"}};
    default:  // the views: 0-3 and 12-21
      return {Effect::kPresentation, false, kPresentation};
  }
}

// A value that cannot be encoded becomes an invalid-arguments result whose message is the given
// prefix followed by the codec's own text.
EncodedAction encode_or_reject(const PhotosOperation& operation, std::string_view failure) {
  auto encoded = encode_photos_operation(operation);
  if (!encoded.ok()) {
    return EncodedAction::invalid_arguments(std::string(failure) + encoded.error().message());
  }
  return std::move(encoded).value();
}

// The flag tells "leave alone" apart from "make empty". Flag off or missing gives Keep, flag on
// with blank text gives Clear, and flag on with " Trip " gives Set with "Trip".
MetadataChange<std::string> text_change(const ActionArgs& args, std::string_view flag,
                                        std::string_view name) {
  if (!args.boolean(flag).value_or(false)) return Keep{};
  std::string value = text_arg(args, name);
  if (value.empty()) return Clear{};
  return Set<std::string>{std::move(value)};
}

LabelListChange labels_change(const ActionArgs& args, std::string_view flag, std::string_view name,
                              std::string_view mode_name) {
  if (!args.boolean(flag).value_or(false)) return Keep{};
  auto labels = label_list(text_arg(args, name));
  std::string mode = args.text(mode_name).value_or("set");
  // Clear is tested first, so it wins even when labels were typed. Add and Remove pass an empty
  // list on as it is; only the set mode turns one into Clear. A missing or unknown mode behaves as
  // set.
  if (mode == "clear") return Clear{};
  if (mode == "add") return Add{std::move(labels)};
  if (mode == "remove") return Remove{std::move(labels)};
  if (labels.empty()) return Clear{};
  return Set<std::vector<std::string>>{std::move(labels)};
}

MetadataChange<PhotoLocation> location_change(const ActionArgs& args) {
  if (!args.boolean("apply_location").value_or(false)) return Keep{};
  auto latitude = args.number("latitude"), longitude = args.number("longitude");
  // A location needs both coordinates. If the flag is on and either is missing, the change clears
  // the location, even when a place name was given.
  if (!latitude || !longitude) return Clear{};
  return Set<PhotoLocation>{
      PhotoLocation{*latitude, *longitude, optional_text_arg(args, "place"), {"user", "shared"}}};
}

}  // namespace

ActionContract operation_contract(const PhotosOperation& operation) {
  return contract_of(operation.index());
}

// The payload is encoded here, once, and copied into the handler, so the spec does not refer back
// to `action` after this call.
ActionSpec fixed_action(std::string key, std::string label, const PhotosAction& action) {
  EncodedAction encoded = encode_photos_action(action);
  return ActionSpec(std::move(key), std::move(label), "", {}, std::string(kActionType),
                    [encoded](const ActionArgs&) { return encoded; });
}

// Encodes up front, so a bad operation shows as nullopt while the spec is being built and not when
// it is run. The caller has to handle the missing spec.
std::optional<ActionSpec> operation_action(std::string key, std::string label,
                                           const PhotosOperation& operation) {
  auto encoded = encode_photos_operation(operation);
  if (!encoded.ok()) return std::nullopt;
  return ActionSpec(std::move(key), std::move(label), "", {}, std::string(kOperationType),
                    [payload = std::move(encoded).value()](const ActionArgs&) { return payload; })
      .with_contract(operation_contract(operation));
}

ActionParam text_param(std::string name, std::string description, bool required) {
  return ActionParam(std::move(name), std::move(description), required, ParamKind::kText);
}

ActionParam number_param(std::string name, std::string description, bool required) {
  return ActionParam(std::move(name), std::move(description), required, ParamKind::kNumber);
}

ActionParam bool_param(std::string name, std::string description, bool required) {
  return ActionParam(std::move(name), std::move(description), required, ParamKind::kBoolean);
}

// The limits live in the schema alone: photo_id_list, which reads the array, does not check length
// or uniqueness. The caller chooses the lower bound.
ActionParam photo_ids_param(std::string description, bool required, int min_items) {
  Json schema = {
      {"type", "array"},
      {"minItems", min_items},
      {"maxItems", kMaxBatchIds},
      {"uniqueItems", true},
      {"items", {{"type", "string"}, {"minLength", 1}, {"maxLength", kMaxPhotoIdChars}}}};
  return ActionParam("photo_ids", std::move(description), required, ParamKind::kArray)
      .with_schema(std::move(schema));
}

// A missing argument and one of only blanks both come back as an empty string. Use
// optional_text_arg where the result should be unset instead.
std::string text_arg(const ActionArgs& args, std::string_view name) {
  auto text = args.text(name);
  return text ? trimmed(*text) : std::string();
}

std::optional<std::string> optional_text_arg(const ActionArgs& args, std::string_view name) {
  std::string text = text_arg(args, name);
  if (text.empty()) return std::nullopt;
  return text;
}

std::vector<std::string> label_list(std::string_view text) {
  std::vector<std::string> labels;
  size_t start = 0;
  // For "a, ,b," the parts are "a", a blank, "b" and an empty tail, and the result is [a, b]. At
  // the last part `comma` is set to the text size, so `start` moves past it and the loop ends.
  // Repeated labels are kept.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    std::string part = trimmed(text.substr(start, comma - start));
    if (!part.empty()) labels.push_back(std::move(part));
    start = comma + 1;
  }
  return labels;
}

std::vector<std::string> photo_id_list(const Json* array) {
  std::vector<std::string> ids;
  if (!array || !array->is_array()) return ids;
  for (const auto& item : *array) {
    // An item that is not a string becomes an id of one NUL character instead of being dropped.
    // ["a", 5] therefore still gives two ids, and the bad item stays visible to whatever handles
    // the batch.
    ids.push_back(item.is_string() ? item.get<std::string>() : std::string(1, '\0'));
  }
  return ids;
}

EncodedAction encode_file_operation(FileOperation operation, const ActionArgs& args) {
  auto path = optional_text_arg(args, "path");
  PhotosOperation op =
      operation == FileOperation::kOpen ? PhotosOperation(Open{path}) : PhotosOperation(Save{path});
  return encode_or_reject(op, "photos file operation could not be serialized: ");
}

// EXIF location is retained unless the argument says otherwise. A blank path is left unset for an
// import, which stands for the system folder picker, while a reindex gets the text as it is.
EncodedAction encode_folder_operation(FolderOperation operation, const ActionArgs& args) {
  bool retain = args.boolean("retain_exif_location").value_or(true);
  PhotosOperation op =
      operation == FolderOperation::kImport
          ? PhotosOperation(ImportDirectory{optional_text_arg(args, "path"), retain})
          : PhotosOperation(ReindexDirectory{text_arg(args, "path"), retain});
  return encode_or_reject(op, "photos directory operation could not be serialized: ");
}

// The initializers follow the member order of SetMetadataBatch. With all apply flags off, each
// field is Keep and the batch changes nothing.
EncodedAction encode_metadata_batch(const ActionArgs& args) {
  SetMetadataBatch batch{photo_id_list(args.array("photo_ids")),
                         text_change(args, "apply_folder", "folder"),
                         labels_change(args, "apply_people", "people", "people_mode"),
                         labels_change(args, "apply_tags", "tags", "tags_mode"),
                         text_change(args, "apply_captured_at", "captured_at"),
                         location_change(args)};
  return encode_photos_action(batch);
}

// The contract depends only on which alternative the operation is, so an Open or Save without a
// path is enough to look it up.
ActionSpec file_action(std::string key, std::string label, FileOperation operation) {
  return ActionSpec(
             std::move(key), std::move(label),
             "path (omit to use the system file picker or suggested save path)",
             {text_param("path", "Direct filesystem path", false)}, std::string(kOperationType),
             [operation](const ActionArgs& args) { return encode_file_operation(operation, args); })
      .with_contract(operation_contract(
          operation == FileOperation::kOpen ? PhotosOperation(Open{}) : PhotosOperation(Save{})));
}

ActionSpec folder_action(std::string key, std::string label, FolderOperation operation) {
  bool import = operation == FolderOperation::kImport;
  auto contract = operation_contract(import ? PhotosOperation(ImportDirectory{})
                                            : PhotosOperation(ReindexDirectory{}));
  // The contract is a local copy, so the extra facet does not reach other operations that use the
  // same file facets.
  contract.facets.push_back("bounded-index");
  ActionParam path =
      import
          ? text_param("path", "authorised local folder path; omit to use the system folder picker",
                       false)
          : text_param("path", "explicit authorised local folder path", true);
  return ActionSpec(
             std::move(key), std::move(label), "A local folder and EXIF-location choice",
             {path, bool_param("retain_exif_location",
                               "retain GPS read from imported files; defaults to true", false)},
             std::string(kOperationType),
             [operation](const ActionArgs& args) {
               // The handler captures the operation by value, because it runs after this function
               // has returned.
               return encode_folder_operation(operation, args);
             })
      .with_contract(std::move(contract))
      .with_description(
          "Recursively index a selected folder with bounded real-file reads; paths never enter "
          "collaboration and EXIF GPS is never uploaded");
}

}  // namespace photos
