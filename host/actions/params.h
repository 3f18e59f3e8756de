// Binding an argument object to an action's parameters.
//
// bind_json checks a JSON object against a parameter list and answers the bound
// ActionArgs or an ArgError. It refuses, with one sentence naming the argument:
//   - anything but an object (null counts as the empty object);
//   - a member that names no parameter ("unknown argument `x`");
//   - a required parameter that is absent or null ("missing required argument `x`");
//   - a value of the wrong kind (param.h lists what each kind accepts);
//   - a text outside the parameter's choices;
//   - a value its schema (schema.h) rejects.
// A null member of an optional parameter is treated as absent. Checking never
// copies the values, so binding costs one pass over the arguments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/actions/json.h"
#include "host/actions/param.h"
#include "host/common/error.h"

namespace vorn_actions::params {

// The bound arguments: the members that passed, nulls removed, in the order given.
class ActionArgs {
 public:
  ActionArgs() = default;

  // Each accessor answers nullopt (or null) when the argument is absent or holds a
  // different JSON type. text() also reads resource, datetime and secret values.
  std::optional<std::string> text(std::string_view name) const;
  std::optional<int64_t> integer(std::string_view name) const;
  std::optional<double> number(std::string_view name) const;
  std::optional<bool> boolean(std::string_view name) const;
  const Json* array(std::string_view name) const;
  const Json* value(std::string_view name) const;

  const Json& json() const { return values_; }

 private:
  friend vorn::Result<ActionArgs> bind_json(const std::vector<ActionParam>&, Json&&);
  explicit ActionArgs(Json values) : values_(std::move(values)) {}

  Json values_ = Json::object();
};

vorn::Result<ActionArgs> bind_json(const std::vector<ActionParam>& params, Json&& arguments);
vorn::Result<ActionArgs> bind_json(const std::vector<ActionParam>& params, const Json& arguments);

// True when `text` is a date or date-time of the datetime kind.
bool is_datetime(std::string_view text);

}  // namespace vorn_actions::params
