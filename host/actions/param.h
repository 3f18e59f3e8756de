// ActionParam: one named parameter of an exported action, with the kind of JSON
// value it takes and, optionally, a fixed list of text choices and a JSON schema
// (schema.h) that further constrains the value. Binding arguments against a list
// of parameters is params.h.
//
// Kinds and the JSON values they accept:
//
//   kind       accepts
//   text       a string
//   integer    a number without a fractional part (2 and 2.0), within 64 bits
//   number     any number
//   boolean    true or false
//   object     a JSON object
//   array      a JSON array
//   resource   a non-empty string naming a resource id
//   datetime   a string "YYYY-MM-DD" or "YYYY-MM-DDThh:mm[:ss[.frac]][Z|+hh:mm|-hh:mm]"
//   secret     a string that is never shown in an error or log text
//
// ActionParam is a value; copies share the compiled schema.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/actions/json.h"
#include "host/actions/schema.h"

namespace vorn_actions {

enum class ParamKind {
  kText,
  kInteger,
  kNumber,
  kBoolean,
  kObject,
  kArray,
  kResource,
  kDatetime,
  kSecret
};

// "text", "integer", ... as listed above.
std::string_view kind_name(ParamKind kind);

class ActionParam {
 public:
  ActionParam(std::string name, std::string description, bool required, ParamKind kind);

  // Constrains the value with a JSON schema; compiled here, checked when binding.
  ActionParam with_schema(Json schema) const;
  // Restricts a text value to one of `choices`, kept in the order given.
  ActionParam with_choices(std::vector<std::string> choices) const;

  const std::string& name() const { return name_; }
  const std::string& description() const { return description_; }
  bool required() const { return required_; }
  ParamKind kind() const { return kind_; }
  const std::vector<std::string>& choices() const { return choices_; }
  // The schema as given, or null when the parameter has none.
  const Json* constraints() const { return schema_ ? &schema_->json() : nullptr; }
  const ParamSchema* schema() const { return schema_.get(); }

 private:
  std::string name_;
  std::string description_;
  bool required_;
  ParamKind kind_;
  std::vector<std::string> choices_;
  std::shared_ptr<const ParamSchema> schema_;
};

}  // namespace vorn_actions
