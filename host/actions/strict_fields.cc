/*
 * Reads single JSON scalars into C++ variables and words the refusals. Each read() checks the
 * stored JSON type before converting, because the library's get() would turn one number type into
 * another without complaint. A wrong type goes through invalid_type(), which quotes the value by
 * way of describe(), while an integer outside the target range is reported as an invalid value.
 * Refusals come back as an error Status, not as an exception.
 */
#include "host/actions/strict_fields.h"

#include <cmath>
#include <limits>

namespace vorn_actions::strict {
namespace {

using vorn::Error;
using vorn::Status;

// The bound is compared in 64 bits before the narrowing cast, so 256 for uint8_t is refused and
// not wrapped to 0.
template <typename U>
Status read_unsigned(const In& in, U& v, std::string_view what) {
  if (in.is_number_unsigned() && in.get<uint64_t>() <= std::numeric_limits<U>::max()) {
    v = static_cast<U>(in.get<uint64_t>());
    return {};
  }
  // This test holds for signed and unsigned storage alike, so it catches -1 as well as a 256 that
  // failed the bound above. A float such as 1.0 falls through to the invalid type.
  if (in.is_number_integer()) {
    return Error("invalid value: " + describe(in) + ", expected " + std::string(what));
  }
  return invalid_type(in, what);
}

}  // namespace

std::string describe(const In& v) {
  switch (v.type()) {
    case In::value_t::null:
      return "null";
    case In::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case In::value_t::string:
      // dump() adds the quotes and escapes. With its default error handler, a string holding
      // invalid UTF-8 would throw while the refusal is being worded.
      return "string " + v.dump(-1, ' ', false, In::error_handler_t::replace);
    case In::value_t::number_integer:
    case In::value_t::number_unsigned:
      return "integer `" + v.dump() + "`";
    case In::value_t::number_float:
      return "floating point `" + v.dump() + "`";
    case In::value_t::array:
      return "sequence";
    default:
      return "map";
  }
}

Error invalid_type(const In& v, std::string_view expected) {
  return Error("invalid type: " + describe(v) + ", expected " + std::string(expected));
}

std::string expected_one_of(std::span<const std::string_view> names) {
  const size_t n = names.size();
  if (n == 0) return "no variants";
  if (n == 1) return "`" + std::string(names[0]) + "`";
  if (n == 2) return "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
  std::string out = "one of ";
  // The separator goes before each name but the first, so no trailing comma has to be removed.
  for (size_t i = 0; i < n; ++i) out += (i ? ", `" : "`") + std::string(names[i]) + "`";
  return out;
}

Error unknown_variant(std::string_view got, std::span<const std::string_view> names) {
  return Error("unknown variant `" + std::string(got) + "`, expected " + expected_one_of(names));
}

Error missing_field(std::string_view name) {
  return Error("missing field `" + std::string(name) + "`");
}

Error unit_variant(std::string_view expected) {
  return Error("invalid type: unit variant, expected " + std::string(expected));
}

// The iterator points into `in`, so the caller must keep that value alive and unmodified while
// using it. An empty object is refused with a count of 0.
vorn::Result<In::const_iterator> single_member(const In& in, std::string_view enum_name) {
  if (in.is_object() && in.size() == 1) return in.begin();
  if (in.is_object()) {
    return Error("invalid type: map with " + std::to_string(in.size()) +
                 " entries, expected enum " + std::string(enum_name));
  }
  return invalid_type(in, "enum " + std::string(enum_name));
}

Status read(const In& in, std::string& v) {
  if (!in.is_string()) return invalid_type(in, "a string");
  v = in.get<std::string>();
  return {};
}

Status read(const In& in, bool& v) {
  if (!in.is_boolean()) return invalid_type(in, "a boolean");
  v = in.get<bool>();
  return {};
}

Status read(const In& in, uint8_t& v) { return read_unsigned(in, v, "u8"); }
Status read(const In& in, uint32_t& v) { return read_unsigned(in, v, "u32"); }
Status read(const In& in, uint64_t& v) { return read_unsigned(in, v, "u64"); }

Status read(const In& in, int64_t& v) {
  // Unsigned storage is handled first because is_number_integer() is true for it too, and
  // 9223372036854775808, one above the maximum, would come out negative from a plain conversion.
  if (in.is_number_unsigned()) {
    if (in.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return Error("invalid value: " + describe(in) + ", expected i64");
    }
    v = static_cast<int64_t>(in.get<uint64_t>());
    return {};
  }
  if (in.is_number_integer()) {
    v = in.get<int64_t>();
    return {};
  }
  return invalid_type(in, "i64");
}

Status read(const In& in, double& v) {
  // Integers pass as well, so 7 is read as 7.0; one beyond 2^53 may lose its low digits.
  if (!in.is_number()) return invalid_type(in, "f64");
  v = in.get<double>();
  // The reader turns a literal beyond the double range (1e400) into infinity.
  if (!std::isfinite(v)) return Error("number out of range");
  return {};
}

}  // namespace vorn_actions::strict
