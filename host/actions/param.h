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
// ActionParam is an immutable value; copies share their data.
#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

  const std::string& name() const { return data_->name; }
  const std::string& description() const { return data_->description; }
  bool required() const { return data_->required; }
  ParamKind kind() const { return data_->kind; }
  const std::vector<std::string>& choices() const { return data_->choices; }
  // The schema as given, or null when the parameter has none.
  const Json* constraints() const { return data_->schema ? &data_->schema->json() : nullptr; }
  const ParamSchema* schema() const { return data_->schema.get(); }

 private:
  // Immutable once built, so that surveys copy a parameter for one reference count.
  struct Data {
    std::string name;
    std::string description;
    bool required;
    ParamKind kind;
    std::vector<std::string> choices;
    std::shared_ptr<const ParamSchema> schema;
  };
  explicit ActionParam(std::shared_ptr<const Data> data) : data_(std::move(data)) {}

  std::shared_ptr<const Data> data_;
};

// The parameter list of an action: copies share one vector, so a spec and every
// survey record made from it hold the same list for one reference count. It
// reads like a const std::vector<ActionParam> (and converts to one); a change to
// a copy that shares its vector gives that copy its own vector first.
class ParamList {
 public:
  using const_iterator = std::vector<ActionParam>::const_iterator;

  ParamList() = default;
  ParamList(std::vector<ActionParam> params);
  ParamList(std::initializer_list<ActionParam> params)
      : ParamList(std::vector<ActionParam>(params)) {}

  const std::vector<ActionParam>& vector() const { return params_ ? *params_ : empty_list(); }
  operator const std::vector<ActionParam>&() const { return vector(); }

  size_t size() const { return vector().size(); }
  bool empty() const { return vector().empty(); }
  const ActionParam& operator[](size_t i) const { return vector()[i]; }
  const ActionParam& front() const { return vector().front(); }
  const ActionParam& back() const { return vector().back(); }
  const_iterator begin() const { return vector().begin(); }
  const_iterator end() const { return vector().end(); }

  void push_back(ActionParam param) { own().push_back(std::move(param)); }
  template <typename... Args>
  ActionParam& emplace_back(Args&&... args) {
    return own().emplace_back(std::forward<Args>(args)...);
  }
  void clear() { params_.reset(); }

 private:
  static const std::vector<ActionParam>& empty_list();
  // The vector to change: this copy's own, made first when it is shared or absent.
  std::vector<ActionParam>& own();

  std::shared_ptr<std::vector<ActionParam>> params_;  // null when empty
};

}  // namespace vorn_actions
