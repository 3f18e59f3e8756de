/*
 * Compiles a parameter's JSON schema and checks argument values against it. Building reads the
 * keywords into members, recursing for items, and does not fail outright: the first problem is
 * stored as the reason the schema is unusable. Checking looks at that reason first, then at the
 * type, then at the keywords that fit the value's kind. The limits on patterns and nesting are
 * applied while building, before the costly work they bound.
 */
#include "host/actions/schema.h"

#include <fmt/format.h>
#include <regex.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include "host/actions/errors.h"

namespace vorn_actions {

// Owns one compiled regular expression. Copying is deleted because two copies would free the same
// regex_t, and a failed regcomp leaves nothing to free.
class ParamSchema::Pattern {
 public:
  explicit Pattern(const std::string& source) : source_(source) {
    ok_ = regcomp(&regex_, source.c_str(), REG_EXTENDED | REG_NOSUB) == 0;
  }
  ~Pattern() {
    if (ok_) regfree(&regex_);
  }
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  bool ok() const { return ok_; }
  const std::string& source() const { return source_; }

  // REG_STARTEND bounds the search by length, so texts holding NUL are matched whole.
  bool search(const std::string& text) const {
    // The array carries the bounds in, from 0 to the text's size; no match positions are wanted
    // back.
    regmatch_t range[1];
    range[0].rm_so = 0;
    range[0].rm_eo = static_cast<regoff_t>(text.size());
    return regexec(&regex_, text.c_str(), 1, range, REG_STARTEND) == 0;
  }

 private:
  std::string source_;
  regex_t regex_{};
  bool ok_ = false;
};

namespace {

constexpr std::string_view kTypes[] = {"string", "number", "integer", "boolean",
                                       "object", "array",  "null"};

// A float without a fraction counts as an integer: 3.0 passes and 3.5 does not. The finite test is
// needed because truncating infinity gives infinity again.
bool is_integral(const Json& value) {
  if (value.is_number_integer()) return true;
  if (!value.is_number_float()) return false;
  double d = value.get<double>();
  return std::isfinite(d) && std::trunc(d) == d;
}

bool has_type(const Json& value, std::string_view type) {
  if (type == "string") return value.is_string();
  if (type == "number") return value.is_number();
  if (type == "integer") return is_integral(value);
  if (type == "boolean") return value.is_boolean();
  if (type == "object") return value.is_object();
  if (type == "array") return value.is_array();
  // Only null is left here, since build stores no name outside kTypes.
  return value.is_null();
}

std::string type_phrase(const std::vector<std::string>& types) {
  if (types.size() == 1) {
    const std::string& t = types[0];
    if (t == "string") return "a text";
    if (t == "number") return "a number";
    if (t == "integer") return "an integer";
    if (t == "boolean") return "true or false";
    if (t == "object") return "a JSON object";
    if (t == "array") return "an array";
    return "null";
  }
  return fmt::format("of one of the types {}", fmt::join(types, ", "));
}

std::string plural(uint64_t n, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", n, n == 1 ? one : many);
}

// Reads a non-negative integer keyword; false when present but not one.
bool read_count(const Json& schema, const char* key, std::optional<uint64_t>& out) {
  auto it = schema.find(key);
  if (it == schema.end()) return true;
  // Both storage forms are accepted because a count built from a C++ int, such as 256, is held as
  // signed. A float such as 5.0 is refused.
  if (!it->is_number_unsigned() && !(it->is_number_integer() && it->get<int64_t>() >= 0)) {
    return false;
  }
  out = it->get<uint64_t>();
  return true;
}

// Equal JSON numbers hash alike whether stored as integer or float.
size_t json_hash(const Json& value) {
  if (value.is_number()) return std::hash<double>{}(value.get<double>());
  return std::hash<Json>{}(value);
}

// Schemas can come from other participants, and glibc compiles a counted
// repetition by copying its operand, so nested counts grow without bound and back
// references can take exponential time. Patterns are kept to a size that cannot.
constexpr size_t kMaxPatternBytes = 512;
constexpr size_t kMaxCountedRepetitions = 3;
constexpr int kMaxRepetitionBound = 32;
constexpr int kMaxItemsDepth = 8;

// Returns the reason for refusing a pattern, or nothing. It scans the text without compiling it,
// since compiling is the cost to be bounded.
std::optional<std::string> pattern_too_complex(std::string_view pattern) {
  if (pattern.size() > kMaxPatternBytes) return "its `pattern` is longer than 512 bytes";
  size_t counted = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '\\') {
      if (i + 1 < pattern.size() && pattern[i + 1] >= '0' && pattern[i + 1] <= '9') {
        return "its `pattern` uses a back reference";
      }
      // Skips the escaped character, so a literal brace written with a backslash is not counted as
      // a repetition.
      ++i;
      continue;
    }
    if (pattern[i] != '{') continue;
    ++counted;
    int bound = 0;
    for (size_t k = i + 1; k < pattern.size() && pattern[k] != '}'; ++k) {
      if (pattern[k] >= '0' && pattern[k] <= '9') {
        bound = std::min(bound * 10 + (pattern[k] - '0'), 1000);
        if (bound > kMaxRepetitionBound)
          return "its `pattern` repeats something more than 32 times";
      } else {
        // A comma starts the next number, so both ends of a range are tested: in {2,40} the 2
        // passes, the value restarts at 0, and 40 is refused.
        bound = 0;
      }
    }
  }
  if (counted > kMaxCountedRepetitions) return "its `pattern` has more than 3 counted repetitions";
  return std::nullopt;
}

}  // namespace

// Defined here because destroying the pattern member needs the complete Pattern type, which the
// header only declares.
ParamSchema::~ParamSchema() = default;

size_t count_scalars(std::string_view text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    // Continuation bytes have the top bits 10. The two bytes C3 A9 count as one character: C3
    // masks to C0 and is counted, A9 masks to 80 and is not.
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::shared_ptr<const ParamSchema> ParamSchema::compile(Json schema) {
  return build(std::move(schema), 0);
}

std::unique_ptr<ParamSchema> ParamSchema::build(Json schema, int depth) {
  auto compiled = std::unique_ptr<ParamSchema>(new ParamSchema());
  ParamSchema& s = *compiled;
  // The schema is moved in first and then read through a reference to the member, so the original
  // JSON stays available for the survey.
  s.json_ = std::move(schema);
  const Json& j = s.json_;
  auto unusable = [&](std::string why) {
    // The first reason is kept. Every reason must begin with "its ", because the handling of items
    // below cuts off those four characters.
    if (!s.unusable_) s.unusable_ = std::move(why);
  };
  if (!j.is_object()) {
    unusable("its schema is not a JSON object");
    return compiled;
  }
  if (auto it = j.find("type"); it != j.end()) {
    // A single type name becomes a list of one, so both spellings take the same path. An empty
    // list leaves types_ empty, which permits any type.
    Json list = it->is_array() ? *it : Json::array({*it});
    for (const Json& t : list) {
      if (!t.is_string() || std::find(std::begin(kTypes), std::end(kTypes), t.get<std::string>()) ==
                                std::end(kTypes)) {
        unusable(fmt::format("its schema names an unknown type {}", t.dump()));
        continue;
      }
      s.types_.push_back(t.get<std::string>());
    }
  }
  for (auto [key, slot] : {std::pair{"minItems", &s.min_items_},
                           {"maxItems", &s.max_items_},
                           {"minLength", &s.min_length_},
                           {"maxLength", &s.max_length_}}) {
    if (!read_count(j, key, *slot)) unusable(fmt::format("its `{}` is not a count", key));
  }
  if (auto it = j.find("uniqueItems"); it != j.end()) {
    if (!it->is_boolean()) unusable("its `uniqueItems` is not true or false");
    s.unique_items_ = it->is_boolean() && it->get<bool>();
  }
  if (auto it = j.find("items"); it != j.end()) {
    // The outermost schema has depth 0, so eight levels of items are built and a ninth is refused.
    // Returning here also bounds the recursion.
    if (depth >= kMaxItemsDepth) {
      unusable("its `items` are nested more than 8 deep");
      return compiled;
    }
    s.items_ = build(*it, depth + 1);
    // An unusable element schema makes the whole schema unusable. "its `minItems` is not a count"
    // becomes "its `items` `minItems` is not a count".
    if (s.items_->unusable_) unusable("its `items` " + s.items_->unusable_->substr(4));
  }
  if (auto it = j.find("pattern"); it != j.end()) {
    if (!it->is_string()) {
      unusable("its `pattern` is not a text");
    } else {
      // This must come before the Pattern is constructed, because its constructor compiles the
      // expression.
      if (auto why = pattern_too_complex(it->get_ref<const std::string&>())) {
        unusable(*why);
      } else {
        s.pattern_ = std::make_unique<Pattern>(it->get<std::string>());
        if (!s.pattern_->ok()) unusable("its `pattern` is not a valid regular expression");
      }
    }
  }
  return compiled;
}

// Keywords apply by the kind of the value, not by the declared type: minItems has no effect on a
// text, even when no type is given.
vorn::Status ParamSchema::check(const Json& value, std::string_view subject) const {
  if (unusable_) return ArgError::unusable_schema(subject, *unusable_);
  VORN_TRY(check_type(value, subject));
  if (value.is_array()) VORN_TRY(check_array(value, subject));
  if (value.is_string()) VORN_TRY(check_string(value.get_ref<const std::string&>(), subject));
  return {};
}

vorn::Status ParamSchema::check_type(const Json& value, std::string_view subject) const {
  if (types_.empty()) return {};
  for (const std::string& t : types_) {
    if (has_type(value, t)) return {};
  }
  return ArgError::must_be(subject, type_phrase(types_));
}

vorn::Status ParamSchema::check_array(const Json& value, std::string_view subject) const {
  uint64_t n = value.size();
  if (min_items_ && n < *min_items_) {
    return ArgError::must_be(subject,
                             "an array of at least " + plural(*min_items_, "item", "items"));
  }
  if (max_items_ && n > *max_items_) {
    return ArgError::must_be(subject,
                             "an array of at most " + plural(*max_items_, "item", "items"));
  }
  if (items_) {
    for (size_t i = 0; i < value.size(); ++i) {
      // The subject is only worth formatting for the message of a failing item.
      if (items_->check(value[i], {}).ok()) continue;
      // The failing item is checked a second time to build its message, counting from 1, as in
      // "item 2 of argument `ids`".
      return items_->check(value[i], fmt::format("item {} of {}", i + 1, subject));
    }
  }
  if (unique_items_) {
    // Sorting by hash puts equal items next to each other, so only items with the same hash are
    // compared. The full comparison is still needed because different items can share a hash.
    std::vector<std::pair<size_t, const Json*>> hashed;
    hashed.reserve(value.size());
    for (const Json& item : value) hashed.emplace_back(json_hash(item), &item);
    std::sort(hashed.begin(), hashed.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < hashed.size(); ++i) {
      for (size_t k = i + 1; k < hashed.size() && hashed[k].first == hashed[i].first; ++k) {
        if (*hashed[k].second == *hashed[i].second) {
          return ArgError::must_be(subject, "an array without repeated items");
        }
      }
    }
  }
  return {};
}

vorn::Status ParamSchema::check_string(const std::string& value, std::string_view subject) const {
  if (min_length_ || max_length_) {
    // Lengths are in characters rather than bytes, and the text is scanned only when a length
    // limit exists.
    size_t n = count_scalars(value);
    if (min_length_ && n < *min_length_) {
      return ArgError::must_be(
          subject, "a text of at least " + plural(*min_length_, "character", "characters"));
    }
    if (max_length_ && n > *max_length_) {
      return ArgError::must_be(
          subject, "a text of at most " + plural(*max_length_, "character", "characters"));
    }
  }
  if (pattern_ && !pattern_->search(value)) {
    return ArgError::must_be(subject, fmt::format("a text matching `{}`", pattern_->source()));
  }
  return {};
}

}  // namespace vorn_actions
