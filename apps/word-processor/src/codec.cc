#include "apps/word-processor/src/codec.h"

#include <array>
#include <cmath>
#include <limits>
#include <tuple>
#include <type_traits>

#include "apps/word-processor/src/fields.h"
#include "host/actions/strict_fields.h"
#include "host/common/strict_json.h"

namespace word_processor {
namespace {

using vorn_actions::Json;   // ordered, for writing
using In = nlohmann::json;  // for reading
using vorn::Error;
using vorn::Status;
using namespace detail;
using vorn_actions::strict::describe;
using vorn_actions::strict::expected_one_of;
using vorn_actions::strict::invalid_type;
using vorn_actions::strict::missing_field;
using vorn_actions::strict::read;
using vorn_actions::strict::single_member;
using vorn_actions::strict::unit_variant;
using vorn_actions::strict::unknown_variant;

constexpr std::array<std::string_view, 3> kMarkValueNames = {"Bool", "Int", "Str"};
constexpr std::array<std::string_view, 4> kAttrValueNames = {"Bool", "Int", "Float", "Str"};
constexpr std::array<std::string_view, 3> kRegionNames = {"Body", "Header", "Footer"};

// ---- writing

void write(Json& out, const std::string& v) { out = v; }
void write(Json& out, uint64_t v) { out = v; }
void write(Json& out, int64_t v) { out = v; }
void write(Json& out, bool v) { out = v; }
void write(Json& out, uint8_t v) { out = static_cast<uint64_t>(v); }
void write(Json& out, double v) { out = std::isfinite(v) ? Json(v) : Json(nullptr); }
void write(Json& out, Region v) { out = kRegionNames[static_cast<size_t>(v)]; }

template <typename T>
void write(Json& out, const std::optional<T>& v);
template <typename T>
void write(Json& out, const std::vector<T>& v);
void write(Json& out, const MarkValue& v);
void write(Json& out, const AttrValue& v);
template <Record T>
void write(Json& out, const T& v);
template <typename... T>
void write(Json& out, const std::variant<T...>& v);

template <typename T>
void write(Json& out, const std::optional<T>& v) {
  out = nullptr;
  if (v) write(out, *v);
}

template <typename T>
void write(Json& out, const std::vector<T>& v) {
  out = Json::array();
  for (const auto& item : v) write(out.emplace_back(), item);
}

template <typename V, size_t N>
void write_scalar_variant(Json& out, const V& v, const std::array<std::string_view, N>& names) {
  out = Json::object();
  std::visit([&](const auto& x) { write(out[std::string(names[v.index()])], x); }, v);
}
void write(Json& out, const MarkValue& v) { write_scalar_variant(out, v, kMarkValueNames); }
void write(Json& out, const AttrValue& v) { write_scalar_variant(out, v, kAttrValueNames); }

template <Record T>
void write(Json& out, const T& v) {
  out = Json::object();
  std::apply([&](const auto&... f) { (write(out[std::string(f.name)], v.*(f.member)), ...); },
             Fields<T>::get());
}

// Externally tagged enum of records.
template <typename... T>
void write(Json& out, const std::variant<T...>& v) {
  std::visit(
      [&](const auto& x) {
        using X = std::decay_t<decltype(x)>;
        if constexpr (is_unit<X>()) {
          out = Fields<X>::name;
        } else {
          out = Json::object();
          write(out[std::string(Fields<X>::name)], x);
        }
      },
      v);
}

// ---- reading

Status read(const In& in, Region& v) {
  if (!in.is_string()) return invalid_type(in, "enum Region");
  const auto& s = in.get_ref<const std::string&>();
  for (size_t i = 0; i < kRegionNames.size(); ++i) {
    if (s == kRegionNames[i]) {
      v = static_cast<Region>(i);
      return {};
    }
  }
  return unknown_variant(s, kRegionNames);
}

template <typename T>
Status read(const In& in, std::optional<T>& v);
template <typename T>
Status read(const In& in, std::vector<T>& v);
Status read(const In& in, MarkValue& v);
Status read(const In& in, AttrValue& v);
template <Record T>
Status read(const In& in, T& v);
template <typename... T>
Status read(const In& in, std::variant<T...>& v);

template <typename T>
Status read(const In& in, std::optional<T>& v) {
  if (in.is_null()) {
    v.reset();
    return {};
  }
  T inner{};
  VORN_TRY(read(in, inner));
  v = std::move(inner);
  return {};
}

template <typename T>
Status read(const In& in, std::vector<T>& v) {
  if (!in.is_array()) return invalid_type(in, "a sequence");
  v.clear();
  v.reserve(in.size());
  for (const auto& item : in) VORN_TRY(read(item, v.emplace_back()));
  return {};
}

template <typename V, size_t I = 0>
Status read_alternative(const In& in, size_t index, V& v) {
  if constexpr (I < std::variant_size_v<V>) {
    if (index != I) return read_alternative<V, I + 1>(in, index, v);
    std::variant_alternative_t<I, V> x{};
    VORN_TRY(read(in, x));
    v = std::move(x);
  }
  return {};
}

template <typename V, size_t N>
Status read_scalar_variant(const In& in, V& v, const std::array<std::string_view, N>& names,
                           std::string_view what) {
  auto member = single_member(in, what);
  VORN_TRY(member);
  const std::string& key = member.value().key();
  for (size_t i = 0; i < N; ++i) {
    if (key == names[i]) return read_alternative(member.value().value(), i, v);
  }
  return unknown_variant(key, names);
}
Status read(const In& in, MarkValue& v) {
  return read_scalar_variant(in, v, kMarkValueNames, "MarkValue");
}
Status read(const In& in, AttrValue& v) {
  return read_scalar_variant(in, v, kAttrValueNames, "AttrValue");
}

template <typename M>
Status read_field(const In& in, std::string_view name, M& member) {
  auto it = in.find(std::string(name));
  if (it == in.end()) {
    if constexpr (IsOptional<M>::value) {
      member.reset();
      return {};
    } else if constexpr (IsVector<M>::value && std::is_same_v<M, std::vector<std::string>>) {
      if (name == "also_clear") {
        member.clear();
        return {};
      }
    }
    return missing_field(name);
  }
  return read(*it, member);
}

template <Record T>
Status read(const In& in, T& v) {
  if (!in.is_object()) return invalid_type(in, "struct " + std::string(Fields<T>::name));
  Status status;
  std::apply(
      [&](const auto&... f) {
        ((status.ok() ? (status = read_field(in, f.name, v.*(f.member)), 0) : 0), ...);
      },
      Fields<T>::get());
  return status;
}

template <typename... T>
constexpr std::array<std::string_view, sizeof...(T)> variant_names(const std::variant<T...>*) {
  return {Fields<T>::name...};
}

template <typename V, size_t I = 0>
Status read_tagged(std::string_view key, const In* body, V& v) {
  if constexpr (I == std::variant_size_v<V>) {
    return unknown_variant(key, variant_names(static_cast<V*>(nullptr)));
  } else {
    using X = std::variant_alternative_t<I, V>;
    if (key != Fields<X>::name) return read_tagged<V, I + 1>(key, body, v);
    X x{};
    if constexpr (is_unit<X>()) {
      // A bare string, or the tag with a null body; `{"Delete":{}}` is refused.
      if (body && !body->is_null()) return invalid_type(*body, "unit variant");
    } else {
      if (!body) return unit_variant("struct variant");
      VORN_TRY(read(*body, x));
    }
    v = std::move(x);
    return {};
  }
}

template <typename... T>
Status read(const In& in, std::variant<T...>& v) {
  using V = std::variant<T...>;
  if (in.is_string()) return read_tagged(in.get_ref<const std::string&>(), nullptr, v);
  auto member = single_member(in, EnumName<V>::value);
  VORN_TRY(member);
  return read_tagged(member.value().key(), &member.value().value(), v);
}

template <typename V>
vorn::Result<V> decode(std::string_view payload) {
  auto parsed = vorn::parse_strict_json(payload);
  VORN_TRY(parsed);
  V value{};
  VORN_TRY(read(parsed.value(), value));
  return value;
}

template <typename V>
vorn::Result<vorn_actions::EncodedAction> encode(std::string_view type, const V& value) {
  vorn_actions::EncodedAction out;
  out.operation_type = std::string(type);
  out.payload.reserve(128);
  try {
    out.payload = to_json(value).dump();
  } catch (const Json::exception& e) {
    return Error("could not write the " + std::string(type) + " payload: " + e.what());
  }
  return out;
}

}  // namespace

Json to_json(const WordProcessorAction& action) {
  Json out;
  write(out, action);
  return out;
}

Json to_json(const WordProcessorOperation& operation) {
  Json out;
  write(out, operation);
  return out;
}

vorn::Result<vorn_actions::EncodedAction> encode_action(const WordProcessorAction& action) {
  return encode(kActionType, action);
}

vorn::Result<vorn_actions::EncodedAction> encode_operation(
    const WordProcessorOperation& operation) {
  return encode(kOperationType, operation);
}

vorn::Result<WordProcessorAction> decode_action(std::string_view payload) {
  return decode<WordProcessorAction>(payload);
}

vorn::Result<WordProcessorOperation> decode_operation(std::string_view payload) {
  return decode<WordProcessorOperation>(payload);
}

std::string_view region_name(Region region) { return kRegionNames[static_cast<size_t>(region)]; }

std::string_view variant_name(const WordProcessorAction& action) {
  return std::visit([](const auto& x) { return Fields<std::decay_t<decltype(x)>>::name; }, action);
}

std::string_view variant_name(const WordProcessorOperation& operation) {
  return std::visit([](const auto& x) { return Fields<std::decay_t<decltype(x)>>::name; },
                    operation);
}

}  // namespace word_processor
