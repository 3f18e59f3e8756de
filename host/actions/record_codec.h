// The JSON form of an application's records and enums, written from their field
// tables (field_table.h) and read strictly with the refusals of strict_fields.h.
//
//   record          an object with every field in table order; an absent optional
//                   is null (left out for an Omittable field). Reading ignores
//                   members that name no field; a missing field is refused, except
//                   an optional (absent) or an EmptyWhenMissing one (empty).
//   enum of records externally tagged `{"Name":{fields}}`; a variant without fields
//                   is the bare string "Name", a newtype variant `{"Name":value}`.
//                   Internally tagged enums put `"key":"name"` among the fields.
//   indexed enum    names[index] for an enum; `{names[index]:value}` for a variant
//                   of scalars.
//   scalars         as strict_fields.h reads them; a non-finite real is written as
//                   null, so it does not read back.
//
// The schema S describes the application's types with member alias templates:
//   Fields<T>    (required) the field table of every record and enum variant;
//   EnumName<V>  (required for enums of records) ::value, the enum in refusals;
//   Tagging<V>   ::internal, ::key for an internally tagged enum;
//   Newtype<X>   ::name, get(x) for a variant that holds one value directly;
//   Indexed<T>   ::name, ::names for an indexed enum or variant of scalars;
// and `static constexpr bool bare_unit_variants = false` where a bare string never
// names a variant ("invalid type: unit variant, expected struct variant").
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "host/actions/field_table.h"
#include "host/actions/json.h"
#include "host/actions/strict_fields.h"
#include "host/common/error.h"
#include "host/common/strict_json.h"

namespace vorn_actions {

template <typename S>
class RecordCodec {
 public:
  using In = nlohmann::json;  // read: keys looked up by name

  // Any type the schema describes, and optionals, vectors and scalars of them.
  template <typename T>
  static void write(Json& out, const T& v);
  template <typename T>
  static vorn::Status read(const In& in, T& v);

  template <typename T>
  static Json to_json(const T& value) {
    Json out;
    write(out, value);
    return out;
  }
  // Compact text; texts that are not UTF-8 are repaired, never refused.
  template <typename T>
  static std::string to_text(const T& value) {
    return to_json(value).dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  // One strict JSON value (no repeated keys), read as T.
  template <typename T>
  static vorn::Result<T> parse(std::string_view text) {
    VORN_ASSIGN_OR_RETURN(auto parsed, vorn::parse_strict_json(text));
    T value{};
    VORN_TRY(read(parsed, value));
    return value;
  }
  // The tag of the variant `v` holds.
  template <typename... T>
  static std::string_view tag_of(const std::variant<T...>& v) {
    return std::visit([](const auto& x) { return tag<std::decay_t<decltype(x)>>(); }, v);
  }

 private:
  template <typename T>
  using Fields = typename S::template Fields<T>;
  template <typename T>
  static constexpr bool kRecord = fields::Described<S::template Fields, T>;
  template <typename T>
  static constexpr bool kIndexed = requires {
    S::template Indexed<T>::names;
  };

  template <typename V>
  static constexpr bool internally_tagged() {
    if constexpr (requires { S::template Tagging<V>::internal; }) {
      return S::template Tagging<V>::internal;
    } else {
      return false;
    }
  }
  template <typename X>
  static constexpr bool newtype() {
    if constexpr (requires { S::template Newtype<X>::value; }) {
      return S::template Newtype<X>::value;
    } else {
      return false;
    }
  }
  static constexpr bool bare_unit_variants() {
    if constexpr (requires { S::bare_unit_variants; }) {
      return S::bare_unit_variants;
    } else {
      return true;
    }
  }
  template <typename X>
  static constexpr std::string_view tag() {
    if constexpr (newtype<X>()) {
      return S::template Newtype<X>::name;
    } else {
      return Fields<X>::name;
    }
  }
  template <typename V>
  static constexpr std::string_view enum_name() {
    return S::template EnumName<V>::value;
  }

  // ---- writing

  template <typename T>
  static void write_fields(Json& out, const T& v) {
    auto one = [&](const auto& f) {
      const auto& value = v.*(f.member);
      if constexpr (fields::IsOptional<std::decay_t<decltype(value)>>::value) {
        if (f.omit_when_absent && !value) return;
      }
      write(out[std::string(f.name)], value);
    };
    std::apply([&](const auto&... f) { (one(f), ...); }, Fields<T>::get());
  }

  // Named outside the lambda below: clang 14 looks up S::Newtype in a generic lambda even
  // in a branch a schema without newtypes never takes.
  template <typename X>
  static const auto& newtype_value(const X& x) {
    return S::template Newtype<X>::get(x);
  }

  template <typename V>
  static void write_variant(Json& out, const V& v) {
    std::visit(
        [&](const auto& x) {
          using X = std::decay_t<decltype(x)>;
          if constexpr (internally_tagged<V>()) {
            out = Json::object();
            out[std::string(S::template Tagging<V>::key)] = Fields<X>::name;
            write_fields(out, x);
          } else if constexpr (newtype<X>()) {
            out = Json::object();
            write(out[std::string(tag<X>())], newtype_value(x));
          } else if constexpr (fields::is_unit<S::template Fields, X>()) {
            out = Fields<X>::name;
          } else {
            out = Json::object();
            write(out[std::string(Fields<X>::name)], x);
          }
        },
        v);
  }

  // ---- reading

  template <typename T>
  static vorn::Status read_indexed(const In& in, T& v) {
    using Names = typename S::template Indexed<T>;
    if constexpr (std::is_enum_v<T>) {
      if (!in.is_string()) return strict::invalid_type(in, "enum " + std::string(Names::name));
      const auto& s = in.get_ref<const std::string&>();
      for (size_t i = 0; i < Names::names.size(); ++i) {
        if (s == Names::names[i]) {
          v = static_cast<T>(i);
          return {};
        }
      }
      return strict::unknown_variant(s, Names::names);
    } else {
      VORN_ASSIGN_OR_RETURN(auto member, strict::single_member(in, Names::name));
      const std::string& key = member.key();
      for (size_t i = 0; i < Names::names.size(); ++i) {
        if (key == Names::names[i]) return read_alternative(member.value(), i, v);
      }
      return strict::unknown_variant(key, Names::names);
    }
  }

  template <typename V, size_t I = 0>
  static vorn::Status read_alternative(const In& in, size_t index, V& v) {
    if constexpr (I < std::variant_size_v<V>) {
      if (index != I) return read_alternative<V, I + 1>(in, index, v);
      std::variant_alternative_t<I, V> x{};
      VORN_TRY(read(in, x));
      v = std::move(x);
    }
    return {};
  }

  template <typename F, typename M>
  static vorn::Status read_field(const In& in, const F& f, M& member) {
    auto it = in.find(std::string(f.name));
    if (it == in.end()) {
      if constexpr (fields::IsOptional<M>::value) {
        member.reset();
        return {};
      }
      if (f.empty_when_missing) {
        member = M{};
        return {};
      }
      return strict::missing_field(f.name);
    }
    return read(*it, member);
  }

  template <typename T>
  static vorn::Status read_fields(const In& in, T& v) {
    vorn::Status status;
    std::apply(
        [&](const auto&... f) {
          ((status.ok() ? (status = read_field(in, f, v.*(f.member)), 0) : 0), ...);
        },
        Fields<T>::get());
    return status;
  }

  template <typename... T>
  static constexpr std::array<std::string_view, sizeof...(T)> tags(const std::variant<T...>*) {
    return {tag<T>()...};
  }

  // Reads the alternative tagged `key` from `body`: the variant's own object when
  // internally tagged, else the member's value, or null for a bare string.
  template <typename V, size_t I = 0>
  static vorn::Status read_tagged(std::string_view key, const In* body, V& v) {
    if constexpr (I == std::variant_size_v<V>) {
      return strict::unknown_variant(key, tags(static_cast<V*>(nullptr)));
    } else {
      using X = std::variant_alternative_t<I, V>;
      if (key != tag<X>()) return read_tagged<V, I + 1>(key, body, v);
      X x{};
      if constexpr (internally_tagged<V>()) {
        VORN_TRY(read_fields(*body, x));
      } else if constexpr (newtype<X>()) {
        if (!body) return strict::unit_variant("newtype variant");
        VORN_TRY(read(*body, S::template Newtype<X>::get(x)));
      } else if constexpr (fields::is_unit<S::template Fields, X>()) {
        // A bare string, or the tag with a null body; `{"Name":{}}` is refused.
        if (body && !body->is_null()) return strict::invalid_type(*body, "unit variant");
      } else {
        if (!body) return strict::unit_variant("struct variant");
        VORN_TRY(read(*body, x));
      }
      v = std::move(x);
      return {};
    }
  }

  template <typename V>
  static vorn::Status read_variant(const In& in, V& v) {
    if constexpr (internally_tagged<V>()) {
      const std::string_view key = S::template Tagging<V>::key;
      if (!in.is_object()) {
        return strict::invalid_type(in, "internally tagged enum " + std::string(enum_name<V>()));
      }
      auto named = in.find(std::string(key));
      if (named == in.end()) return strict::missing_field(key);
      if (!named->is_string()) return strict::invalid_type(*named, "variant identifier");
      return read_tagged(named->get_ref<const std::string&>(), &in, v);
    } else {
      if (in.is_string()) {
        if (!bare_unit_variants()) return strict::unit_variant("struct variant");
        return read_tagged(in.get_ref<const std::string&>(), nullptr, v);
      }
      VORN_ASSIGN_OR_RETURN(auto member, strict::single_member(in, enum_name<V>()));
      return read_tagged(member.key(), &member.value(), v);
    }
  }
};

template <typename S>
template <typename T>
void RecordCodec<S>::write(Json& out, const T& v) {
  if constexpr (fields::IsOptional<T>::value) {
    out = nullptr;
    if (v) write(out, *v);
  } else if constexpr (fields::IsVector<T>::value) {
    out = Json::array();
    for (const auto& item : v) write(out.emplace_back(), item);
  } else if constexpr (kIndexed<T> && std::is_enum_v<T>) {
    out = S::template Indexed<T>::names[static_cast<size_t>(v)];
  } else if constexpr (kIndexed<T>) {
    out = Json::object();
    const auto& name = S::template Indexed<T>::names[v.index()];
    std::visit([&](const auto& x) { write(out[std::string(name)], x); }, v);
  } else if constexpr (fields::IsVariant<T>::value) {
    write_variant(out, v);
  } else if constexpr (kRecord<T>) {
    out = Json::object();
    write_fields(out, v);
  } else if constexpr (std::is_same_v<T, double>) {
    out = std::isfinite(v) ? Json(v) : Json(nullptr);
  } else if constexpr (std::is_same_v<T, uint8_t>) {
    out = static_cast<uint64_t>(v);
  } else {
    out = v;
  }
}

template <typename S>
template <typename T>
vorn::Status RecordCodec<S>::read(const In& in, T& v) {
  if constexpr (fields::IsOptional<T>::value) {
    if (in.is_null()) {
      v.reset();
      return {};
    }
    typename T::value_type inner{};
    VORN_TRY(read(in, inner));
    v = std::move(inner);
    return {};
  } else if constexpr (fields::IsVector<T>::value) {
    if (!in.is_array()) return strict::invalid_type(in, "a sequence");
    v.clear();
    v.reserve(in.size());
    for (const auto& item : in) VORN_TRY(read(item, v.emplace_back()));
    return {};
  } else if constexpr (kIndexed<T>) {
    return read_indexed(in, v);
  } else if constexpr (fields::IsVariant<T>::value) {
    return read_variant(in, v);
  } else if constexpr (kRecord<T>) {
    if (!in.is_object()) return strict::invalid_type(in, "struct " + std::string(Fields<T>::name));
    return read_fields(in, v);
  } else {
    return strict::read(in, v);
  }
}

}  // namespace vorn_actions
