/*
 * Checks a JSON argument object against a parameter list and reads typed values back out of the
 * result. bind_json finds the parameter of each member, tests kind, then choices, then schema, and
 * stops at the first refusal. Values are moved into an ActionArgs only after the members and the
 * required parameters have passed, so bound arguments hold no null members and no unknown names.
 * Binding and integer() share fits_int64, so a value accepted as an integer can also be read as
 * one.
 */
#include "host/actions/params.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "host/actions/errors.h"

namespace vorn_actions::params {
namespace {

// True when the value converts to int64_t without loss. Unsigned values are handled first because
// is_number_integer is true for them too, and 9223372036854775808 would otherwise pass.
bool fits_int64(const Json& value) {
  if (value.is_number_unsigned()) {
    return value.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  }
  if (value.is_number_integer()) return true;
  if (!value.is_number_float()) return false;
  // The lower bound is inclusive because -2^63 is itself an int64_t; the upper is exclusive
  // because the largest is 2^63 - 1. So 2.0 passes, while 2.5 fails the trunc test.
  double d = value.get<double>();
  // 2^63 is exactly representable; every integral double below it fits.
  return std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 &&
         d < 9223372036854775808.0;
}

// What a kind accepts, as the end of "argument `x` must be ...".
std::string_view expected(ParamKind kind) {
  switch (kind) {
    case ParamKind::kText:
    case ParamKind::kSecret:
      return "a text";
    case ParamKind::kInteger:
      return "an integer";
    case ParamKind::kNumber:
      return "a number";
    case ParamKind::kBoolean:
      return "true or false";
    case ParamKind::kObject:
      return "a JSON object";
    case ParamKind::kArray:
      return "an array";
    case ParamKind::kResource:
      return "a resource id";
    case ParamKind::kDatetime:
      return "a date or date-time such as 2026-12-13T10:00:00Z";
  }
  return "a text";
}

bool has_kind(const Json& value, ParamKind kind) {
  switch (kind) {
    case ParamKind::kText:
    case ParamKind::kSecret:
      return value.is_string();
    case ParamKind::kInteger:
      return fits_int64(value);
    case ParamKind::kNumber:
      // JSON text cannot express infinity or NaN, but a Json built in code can hold them.
      return value.is_number() && std::isfinite(value.get<double>());
    case ParamKind::kBoolean:
      return value.is_boolean();
    case ParamKind::kObject:
      return value.is_object();
    case ParamKind::kArray:
      return value.is_array();
    case ParamKind::kResource:
      // The string test must come first, as get_ref throws on another type.
      return value.is_string() && !value.get_ref<const std::string&>().empty();
    case ParamKind::kDatetime:
      return value.is_string() && is_datetime(value.get_ref<const std::string&>());
  }
  return false;
}

vorn::Status check_value(const ActionParam& param, const Json& value) {
  std::string subject = ArgError::subject(param.name());
  if (!has_kind(value, param.kind())) return ArgError::must_be(subject, expected(param.kind()));
  if (!param.choices().empty()) {
    const auto& choices = param.choices();
    // Choices are texts, so a non-string is refused here even if its kind allowed it; the test
    // also guards get_ref.
    if (!value.is_string() || std::find(choices.begin(), choices.end(),
                                        value.get_ref<const std::string&>()) == choices.end()) {
      return ArgError::not_a_choice(param.name(), fmt::format("{}", fmt::join(choices, ", ")));
    }
  }
  if (param.schema()) VORN_TRY(param.schema()->check(value, subject));
  return {};
}

const ActionParam* find_param(const std::vector<ActionParam>& params, std::string_view name) {
  for (const ActionParam& p : params) {
    if (p.name() == name) return &p;
  }
  return nullptr;
}

// Reads `width` decimal digits at `pos` into `out`; false when they are not digits.
bool digits(std::string_view text, size_t pos, size_t width, int& out) {
  // Doubles as a length check for the callers, which may index the characters just read once this
  // has passed.
  if (pos + width > text.size()) return false;
  out = 0;
  for (size_t i = pos; i < pos + width; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

bool valid_date(int year, int month, int day) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return false;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // The month check above keeps the index in range. February 2024 allows 28 + 1 = 29 days; 1900 is
  // divisible by 100 but not 400, so it allows 28.
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

bool valid_zone(std::string_view zone) {
  if (zone == "Z" || zone == "z") return true;
  int h = 0, m = 0;
  // The size test comes first so that indexes 0 and 3 exist. "+05:30" passes; "+0530" has five
  // characters and fails.
  return zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && digits(zone, 1, 2, h) &&
         zone[3] == ':' && digits(zone, 4, 2, m) && h < 24 && m < 60;
}

}  // namespace

bool is_datetime(std::string_view text) {
  int year = 0, month = 0, day = 0;
  // The order of the tests matters: the size is known to be at least 10 before any separator is
  // indexed.
  if (!digits(text, 0, 4, year) || text.size() < 10 || text[4] != '-' ||
      !digits(text, 5, 2, month) || text[7] != '-' || !digits(text, 8, 2, day) ||
      !valid_date(year, month, day)) {
    return false;
  }
  if (text.size() == 10) return true;
  int hour = 0, minute = 0, second = 0;
  if ((text[10] != 'T' && text[10] != 't') || !digits(text, 11, 2, hour) || text.size() < 16 ||
      text[13] != ':' || !digits(text, 14, 2, minute) || hour > 23 || minute > 59) {
    return false;
  }
  size_t pos = 16;
  if (pos < text.size() && text[pos] == ':') {
    // Second 60 is let through for leap seconds.
    if (!digits(text, pos + 1, 2, second) || second > 60) return false;
    pos += 3;
    if (pos < text.size() && text[pos] == '.') {
      size_t start = ++pos;
      while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
      // A point needs at least one digit after it, so "10:00:00." is refused.
      if (pos == start) return false;
    }
  }
  // Whatever is left must be a zone in full, so trailing text is refused.
  return pos == text.size() || valid_zone(text.substr(pos));
}

vorn::Result<ActionArgs> bind_json(const std::vector<ActionParam>& params, Json&& arguments) {
  if (arguments.is_null()) arguments = Json::object();
  if (!arguments.is_object()) return ArgError::not_an_object();
  Json bound = Json::object();
  for (auto& [name, value] : arguments.items()) {
    const ActionParam* param = find_param(params, name);
    if (!param) return ArgError::unknown(name);
    // The name was looked up first, so an unknown member is refused even when it is null.
    if (value.is_null()) continue;
    VORN_TRY(check_value(*param, value));
  }
  // The pass over the members cannot notice an absent one, so required parameters are checked
  // separately.
  for (const ActionParam& p : params) {
    if (!p.required()) continue;
    auto it = arguments.find(p.name());
    if (it == arguments.end() || it->is_null()) return ArgError::missing(p.name());
  }
  for (auto it = arguments.begin(); it != arguments.end(); ++it) {
    // Moving waits until nothing more can be refused, so a failed bind leaves the caller's values
    // in place.
    if (!it->is_null()) bound.emplace(it.key(), std::move(*it));
  }
  return ActionArgs(std::move(bound));
}

vorn::Result<ActionArgs> bind_json(const std::vector<ActionParam>& params, const Json& arguments) {
  return bind_json(params, Json(arguments));
}

std::optional<std::string> ActionArgs::text(std::string_view name) const {
  const Json* v = value(name);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<int64_t> ActionArgs::integer(std::string_view name) const {
  const Json* v = value(name);
  if (!v || !fits_int64(*v)) return std::nullopt;
  // An integer written as 2.0 stays a float when bound and is cast here; fits_int64 has already
  // ruled out a cast that overflows.
  return v->is_number_float() ? static_cast<int64_t>(v->get<double>()) : v->get<int64_t>();
}

std::optional<double> ActionArgs::number(std::string_view name) const {
  const Json* v = value(name);
  if (!v || !v->is_number()) return std::nullopt;
  // Integers are read as well, but beyond 2^53 the double may be rounded.
  return v->get<double>();
}

std::optional<bool> ActionArgs::boolean(std::string_view name) const {
  const Json* v = value(name);
  if (!v || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

const Json* ActionArgs::array(std::string_view name) const {
  const Json* v = value(name);
  return v && v->is_array() ? v : nullptr;
}

// The pointer leads into values_, so it must not outlive these arguments.
const Json* ActionArgs::value(std::string_view name) const {
  auto it = values_.find(name);
  return it == values_.end() ? nullptr : &*it;
}

}  // namespace vorn_actions::params
