// The strict reading that the applications' action codecs share: JSON values are
// taken only as exactly the expected type, with no coercion, and a refusal names
// what was found and what was expected ("invalid type: integer `3`, expected a
// string"). Each codec builds its record, enum and variant readers on these, so
// that the three applications word their refusals alike.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

#include "host/common/error.h"

namespace vorn_actions::strict {

using In = nlohmann::json;

// The value's kind as refusals name it: "null", "boolean `true`", "string \"x\"",
// "integer `3`", "floating point `1.5`", "sequence", "map".
std::string describe(const In& value);
// "invalid type: {describe}, expected {expected}".
vorn::Error invalid_type(const In& value, std::string_view expected);
// "`A`", "`A` or `B`", "one of `A`, `B`, `C`"; "no variants" for none.
std::string expected_one_of(std::span<const std::string_view> names);
// "unknown variant `{got}`, expected {expected_one_of}".
vorn::Error unknown_variant(std::string_view got, std::span<const std::string_view> names);
// "missing field `{name}`".
vorn::Error missing_field(std::string_view name);
// "invalid type: unit variant, expected {expected}" (a bare tag where a body is due).
vorn::Error unit_variant(std::string_view expected);
// The one member of an externally tagged value; otherwise "invalid type: map with
// {n} entries, expected enum {enum_name}" or the invalid type.
vorn::Result<In::const_iterator> single_member(const In& value, std::string_view enum_name);

// Scalars. Unsigned integers refuse negative and too large integers as "invalid
// value"; a number beyond the double range is "number out of range".
vorn::Status read(const In& in, std::string& v);
vorn::Status read(const In& in, bool& v);
vorn::Status read(const In& in, uint8_t& v);
vorn::Status read(const In& in, uint32_t& v);
vorn::Status read(const In& in, uint64_t& v);
vorn::Status read(const In& in, int64_t& v);
vorn::Status read(const In& in, double& v);

}  // namespace vorn_actions::strict
