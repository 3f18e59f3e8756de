// The JSON form of the photos records, PhotosAction and PhotosOperation.
//
// Enums are externally tagged: a variant with fields is an object with one member,
// the variant name, holding the fields (`{"SetFavorite":{...}}`); a variant
// without fields is the bare string (`"ViewLibrary"`, `"Keep"`); `Set`, `Add` and
// `Remove` of the batch changes hold their value directly (`{"Add":["a"]}`).
// Fields are written in declaration order; an absent optional is written as null
// (the analysis's `ocr_provenance` and `vision_provenance` are left out instead);
// a non-finite real is written as null, so it does not read back.
//
// Reading is strict: the text must be one JSON value; an unknown variant, a
// missing field (other than an optional one) or a repeated key fails the whole
// text with the reader's sentence ("missing field `photo_id`", "duplicate field
// `favorite`", "unknown variant `Fly`, expected one of …"). Members that name no
// field are ignored.
#pragma once

#include <string>
#include <string_view>

#include "apps/photos/src/action.h"
#include "apps/photos/src/records.h"
#include "host/actions/encoded.h"
#include "host/actions/json.h"
#include "host/common/error.h"

namespace photos {

// Defined for every record of records.h, PhotosAction, PhotosOperation and
// std::optional of the records (null when absent).
template <typename T>
vorn_actions::Json to_json(const T& value);
// Compact JSON text of to_json; texts that are not UTF-8 are repaired, never refused.
template <typename T>
std::string to_json_text(const T& value);
template <typename T>
vorn::Result<T> from_json_text(std::string_view text);
// The same for a register of the shared document: valid UTF-8 that peers wrote.
// A repeated key keeps its last value instead of failing; nothing else differs.
template <typename T>
std::optional<T> from_register_text(std::string_view text);

// "photos.action" with the action's JSON. Cannot fail.
vorn_actions::EncodedAction encode_photos_action(const PhotosAction& action);
// "photos.operation" with the operation's JSON.
vorn::Result<vorn_actions::EncodedAction> encode_photos_operation(const PhotosOperation& operation);

vorn::Result<PhotosAction> decode_photos_action(std::string_view payload);
vorn::Result<PhotosOperation> decode_photos_operation(std::string_view payload);

std::string_view variant_name(const PhotosAction& action);
std::string_view variant_name(const PhotosOperation& operation);

}  // namespace photos
