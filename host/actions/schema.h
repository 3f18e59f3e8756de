// The JSON-schema subset that an action parameter may carry to constrain its
// value. Checked keywords:
//
//   keyword       applies to   meaning
//   type          any          "string", "number", "integer", "boolean", "object",
//                              "array" or "null", or an array of these
//   minItems      arrays       at least n elements
//   maxItems      arrays       at most n elements
//   uniqueItems   arrays       true: no two elements are equal
//   items         arrays       a schema (this subset) every element must satisfy
//   minLength     strings      at least n Unicode scalar values
//   maxLength     strings      at most n Unicode scalar values
//   pattern       strings      a POSIX extended regular expression that must match
//                              somewhere in the text (anchor it with ^ and $)
//
// A pattern longer than 512 bytes, with a back reference, with more than three
// counted repetitions or a count above 32, and `items` nested more than 8 deep
// make a schema unusable: binding then refuses the argument, saying why. These
// bounds keep compiling and matching cheap whoever wrote the schema.
//
// Other keywords are carried to the survey unchanged and not checked. A schema is
// compiled once (its patterns included) and is immutable afterwards, so it can
// be shared between copies of a parameter and used from several threads.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/actions/json.h"
#include "host/common/error.h"

namespace vorn_actions {

class ParamSchema {
 public:
  static std::shared_ptr<const ParamSchema> compile(Json schema);
  ~ParamSchema();

  const Json& json() const { return json_; }

  // Checks `value`; `subject` names it in the error ("argument `ids`").
  vorn::Status check(const Json& value, std::string_view subject) const;

 private:
  class Pattern;
  ParamSchema() = default;
  static std::unique_ptr<ParamSchema> build(Json schema, int depth);

  vorn::Status check_type(const Json& value, std::string_view subject) const;
  vorn::Status check_array(const Json& value, std::string_view subject) const;
  vorn::Status check_string(const std::string& value, std::string_view subject) const;

  Json json_;
  std::vector<std::string> types_;  // empty: any type
  std::optional<uint64_t> min_items_, max_items_, min_length_, max_length_;
  bool unique_items_ = false;
  std::unique_ptr<ParamSchema> items_;
  std::unique_ptr<Pattern> pattern_;
  std::optional<std::string> unusable_;  // why the schema cannot be checked, if it cannot
};

// Unicode scalar values in UTF-8 text (each byte that does not continue a sequence).
size_t count_scalars(std::string_view text);

}  // namespace vorn_actions
