/*
 * Implements parameters and parameter lists as handles on shared data. An ActionParam is varied by
 * copying its data, editing the copy and wrapping it in a new handle, while a ParamList copies its
 * vector only when another list holds it too.
 */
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
  // Serves only a value outside the enumerators. The switch has no default, so compilers can warn
  // about a kind left out.
  return "text";
}

ActionParam::ActionParam(std::string name, std::string description, bool required, ParamKind kind)
    : data_(std::make_shared<const Data>(
          Data{std::move(name), std::move(description), required, kind, {}, nullptr})) {}

ActionParam ActionParam::with_schema(Json schema) const {
  // Starts from a full copy, so choices set earlier are kept and other handles still see the old
  // data.
  Data copy = *data_;
  copy.schema = ParamSchema::compile(std::move(schema));
  return ActionParam(std::make_shared<const Data>(std::move(copy)));
}

ActionParam ActionParam::with_choices(std::vector<std::string> choices) const {
  Data copy = *data_;
  copy.choices = std::move(choices);
  return ActionParam(std::make_shared<const Data>(std::move(copy)));
}

ParamList::ParamList(std::vector<ActionParam> params) {
  // An empty list stays null and allocates nothing; vector() then answers the static empty one.
  if (!params.empty()) params_ = std::make_shared<std::vector<ActionParam>>(std::move(params));
}

const std::vector<ActionParam>& ParamList::empty_list() {
  static const std::vector<ActionParam> kEmpty;
  return kEmpty;
}

std::vector<ActionParam>& ParamList::own() {
  if (!params_) {
    params_ = std::make_shared<std::vector<ActionParam>>();
  } else if (params_.use_count() > 1) {
    // Detaches from the other holders, which keep the unchanged vector.
    params_ = std::make_shared<std::vector<ActionParam>>(*params_);
  }
  return *params_;
}

}  // namespace vorn_actions
