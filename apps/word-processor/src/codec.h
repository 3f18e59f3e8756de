// The JSON form of WordProcessorAction and WordProcessorOperation.
//
// Enums are externally tagged: a variant with fields is an object with one member,
// the variant name, holding the fields (`{"SpliceText":{...}}`); a variant without
// fields is the bare string (`"Find"`). Fields are written in declaration order, every
// one of them; an absent optional is written as null and may be omitted on input.
// A non-finite real is written as null (and so is refused when read back).
//
// Reading is strict: the text must be one JSON value; an unknown variant, a missing
// field (other than an optional one or `also_clear`, which defaults to empty) or a
// repeated key fails the whole payload with the reader's sentence:
//   "missing field `…`", "duplicate field `…`", "unknown variant `…`, expected …".
// Members that name no field are ignored.
#pragma once

#include <string_view>

#include "apps/word-processor/src/action.h"
#include "host/actions/encoded.h"
#include "host/actions/json.h"
#include "host/common/error.h"

namespace word_processor {

vorn_actions::Json to_json(const WordProcessorAction& action);
vorn_actions::Json to_json(const WordProcessorOperation& operation);

// Compact JSON payloads under kActionType / kOperationType. Fails only when a
// text is not valid UTF-8.
vorn::Result<vorn_actions::EncodedAction> encode_action(const WordProcessorAction& action);
vorn::Result<vorn_actions::EncodedAction> encode_operation(const WordProcessorOperation& operation);

// The reader's message on failure, without the operation type.
vorn::Result<WordProcessorAction> decode_action(std::string_view payload);
vorn::Result<WordProcessorOperation> decode_operation(std::string_view payload);

}  // namespace word_processor
