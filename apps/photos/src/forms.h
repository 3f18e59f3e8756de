// The three forms of photos action (fixed, operation, parameterised), the
// parameter conventions their encoders read arguments by, and the encoders that
// need more than one line. Shared by the library catalogue and the picture
// resources.
//
//   form           operation type      encoder
//   fixed          "photos.action"     always the same PhotosAction
//   operation      "photos.operation"  always the same PhotosOperation; with the
//                                      operation's contract
//   parameterised  either              builds one value from the bound arguments
//
// Encoders never reject a missing or malformed argument themselves: they pass it
// on and the action's own checks decide. Only the file and folder operations can
// fail to encode, and then yield "vorn.invalid_arguments".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/photos/src/action.h"
#include "host/actions/resource.h"

namespace photos {

using vorn_actions::ActionParam;
using vorn_actions::ActionSpec;
using vorn_actions::EncodedAction;
using vorn_actions::Resource;
using vorn_actions::params::ActionArgs;

// The contract of an operation: its facet words and the host values of its kind.
vorn_actions::ActionContract operation_contract(const PhotosOperation& operation);

ActionSpec fixed_action(std::string key, std::string label, const PhotosAction& action);
// nullopt when the operation does not encode (the action is then left out).
std::optional<ActionSpec> operation_action(std::string key, std::string label,
                                           const PhotosOperation& operation);

// ---- parameters
ActionParam text_param(std::string name, std::string description, bool required);
ActionParam number_param(std::string name, std::string description, bool required);
ActionParam bool_param(std::string name, std::string description, bool required);
// The array parameter "photo_ids" with its schema (at most 256 unique ids).
ActionParam photo_ids_param(std::string description, bool required, int min_items);

// ---- reading bound arguments
// Trimmed; absent is empty.
std::string text_arg(const ActionArgs& args, std::string_view name);
// Trimmed; empty is none.
std::optional<std::string> optional_text_arg(const ActionArgs& args, std::string_view name);
// Split at commas, parts trimmed, empty parts dropped.
std::vector<std::string> label_list(std::string_view text);
// Each string element unchanged; any other element becomes one NUL character,
// which no id check accepts. Absent (null) is empty.
std::vector<std::string> photo_id_list(const vorn_actions::Json* array);

// ---- encoders and actions that take arguments
enum class FileOperation { kOpen, kSave };
enum class FolderOperation { kImport, kReindex };

// "path" (trimmed; empty is none) -> Open or Save.
EncodedAction encode_file_operation(FileOperation operation, const ActionArgs& args);
// "path", "retain_exif_location" (absent: true) -> ImportDirectory or ReindexDirectory.
EncodedAction encode_folder_operation(FolderOperation operation, const ActionArgs& args);
// The changes of "set-metadata-batch".
EncodedAction encode_metadata_batch(const ActionArgs& args);

ActionSpec file_action(std::string key, std::string label, FileOperation operation);
ActionSpec folder_action(std::string key, std::string label, FolderOperation operation);

}  // namespace photos
