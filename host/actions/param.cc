#include "host/actions/param.h"

#include <utility>

namespace vorn_actions {

std::string_view kind_name(ParamKind kind) {
  switch (kind) {
    case ParamKind::kText:
      return "text";
    case ParamKind::kInteger:
      return "integer";
    case ParamKind::kNumber:
      return "number";
    case ParamKind::kBoolean:
      return "boolean";
    case ParamKind::kObject:
      return "object";
    case ParamKind::kArray:
      return "array";
    case ParamKind::kResource:
      return "resource";
    case ParamKind::kDatetime:
      return "datetime";
    case ParamKind::kSecret:
      return "secret";
  }
  return "text";
}

ActionParam::ActionParam(std::string name, std::string description, bool required, ParamKind kind)
    : name_(std::move(name)),
      description_(std::move(description)),
      required_(required),
      kind_(kind) {}

ActionParam ActionParam::with_schema(Json schema) const {
  ActionParam copy = *this;
  copy.schema_ = ParamSchema::compile(std::move(schema));
  return copy;
}

ActionParam ActionParam::with_choices(std::vector<std::string> choices) const {
  ActionParam copy = *this;
  copy.choices_ = std::move(choices);
  return copy;
}

}  // namespace vorn_actions
