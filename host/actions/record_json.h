// The JSON form of a survey record, as providers publish their actions to the
// room and the agent reads them back. Enumerations are externally tagged: a
// variant without data is its name as a string, one with data an object with
// one member named after it.
//
//   {"resource_id": "photos.album:1", "action_key": "rename",
//    "resource_kind": "photos.album", "resource_label": "Holidays",
//    "action_label": "Rename album", "description": "..." | null,
//    "availability": "Available" | {"Unavailable": {"reason": "...", "detail": "..."}},
//    "confirmation": "None" | "Confirm" | {"Phrase": {"phrase": "..."}},
//    "permission": "Write", "risk": "Low", "retry": "AtMostOnce", "reversible": true,
//    "execution": "Immediate" | {"Background": {"cancellable": true}},
//    "result": "None" | "Job" | {"Resource": {"resource": "vorn.content"}},
//    "parameters": [{"name": "name", "description": "...", "required": true,
//                    "kind": "text", "choices": ["a", "b"] | null,
//                    "constraints": {JSON schema} | null}],
//    "input": null | {"description": "...", "kind": "...", "produced_content": false}}
//
// Records arrive from other participants, so reading one checks every member and
// bounds what it may carry: at most kMaxParameters parameters, kMaxChoices
// choices each, and constraints nested at most kMaxConstraintDepth deep.
#pragma once

#include <cstddef>

#include "host/actions/json.h"
#include "host/actions/survey.h"
#include "host/common/error.h"

namespace vorn_actions::door {

inline constexpr size_t kMaxParameters = 64;
inline constexpr size_t kMaxChoices = 256;
inline constexpr size_t kMaxConstraintDepth = 16;

Json record_to_json(const SurveyRecord& record);
vorn::Result<SurveyRecord> record_from_json(const Json& json);

}  // namespace vorn_actions::door
