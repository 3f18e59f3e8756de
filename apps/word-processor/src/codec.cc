/*
 * Converts actions and operations to JSON payloads and back. Both directions go through one
 * RecordCodec over detail::Schema, so a change to the schema reaches the writer and the reader
 * together. The public functions only choose the variant type and, when encoding, the operation
 * type stored beside the payload.
 */
#include "apps/word-processor/src/codec.h"

#include "apps/word-processor/src/fields.h"
#include "host/actions/record_codec.h"

namespace word_processor {
namespace {

using vorn::Error;
using vorn_actions::Json;
using Codec = vorn_actions::RecordCodec<detail::Schema>;

// V selects the to_json overload; type is stored with the payload and also names it in the error
// text.
template <typename V>
vorn::Result<vorn_actions::EncodedAction> encode(std::string_view type, const V& value) {
  vorn_actions::EncodedAction out;
  out.operation_type = std::string(type);
  out.payload.reserve(128);
  // Writing the text throws on invalid UTF-8; the exception is turned into an Error here so that
  // callers only handle a Result.
  try {
    out.payload = to_json(value).dump();
  } catch (const Json::exception& e) {
    return Error("could not write the " + std::string(type) + " payload: " + e.what());
  }
  return out;
}

}  // namespace

Json to_json(const WordProcessorAction& action) { return Codec::to_json(action); }

Json to_json(const WordProcessorOperation& operation) { return Codec::to_json(operation); }

vorn::Result<vorn_actions::EncodedAction> encode_action(const WordProcessorAction& action) {
  return encode(kActionType, action);
}

vorn::Result<vorn_actions::EncodedAction> encode_operation(
    const WordProcessorOperation& operation) {
  return encode(kOperationType, operation);
}

vorn::Result<WordProcessorAction> decode_action(std::string_view payload) {
  return Codec::parse<WordProcessorAction>(payload);
}

vorn::Result<WordProcessorOperation> decode_operation(std::string_view payload) {
  return Codec::parse<WordProcessorOperation>(payload);
}

std::string_view region_name(Region region) {
  // The enum value is the index into names, so the two must keep the same order.
  return detail::Indexed<Region>::names[static_cast<size_t>(region)];
}

std::string_view variant_name(const WordProcessorAction& action) { return Codec::tag_of(action); }

std::string_view variant_name(const WordProcessorOperation& operation) {
  return Codec::tag_of(operation);
}

}  // namespace word_processor
