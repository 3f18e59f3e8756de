// The field tables that describe an application's records to record_codec.h: each
// record (and each variant of an enum of records) names itself and lists its
// fields' JSON names and member pointers in JSON order.
//
//   template <typename T> struct Fields;  // in the application's namespace
//   VORN_RECORD_FIELDS(Mention, "Mention", F("user", &Mention::user), ...);
//   VORN_RECORD_FIELDS(Keep, "Keep");  // a variant without fields
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

namespace vorn_actions::fields {

template <typename S, typename M>
struct Field {
  std::string_view name;
  M S::*member;
  bool omit_when_absent = false;    // written: an absent optional is left out rather than null
  bool empty_when_missing = false;  // read: a missing member reads as the empty value
};

template <typename S, typename M>
constexpr Field<S, M> F(std::string_view name, M S::*member) {
  return {name, member};
}
template <typename S, typename M>
constexpr Field<S, M> Omittable(std::string_view name, M S::*member) {
  return {name, member, true, false};
}
template <typename S, typename M>
constexpr Field<S, M> EmptyWhenMissing(std::string_view name, M S::*member) {
  return {name, member, false, true};
}

// Specialises the `Fields` template of the enclosing namespace for T.
#define VORN_RECORD_FIELDS(T, NAME, ...)                                 \
  template <>                                                            \
  struct Fields<T> {                                                     \
    static constexpr std::string_view name = NAME;                       \
    static constexpr auto get() { return std::make_tuple(__VA_ARGS__); } \
  }

// Specialises the `EnumName` template of the enclosing namespace: the name of the
// enum of records T in refusals ("expected enum NAME").
#define VORN_ENUM_NAME(T, NAME)                     \
  template <>                                       \
  struct EnumName<T> {                              \
    static constexpr std::string_view value = NAME; \
  }

// Specialises the `Indexed` template of the enclosing namespace: an enum written
// as its value's name, or a variant of scalars as `{"Name": value}`, the names
// in the order of the values or alternatives.
#define VORN_INDEXED_NAMES(T, NAME, ...)                                          \
  template <>                                                                     \
  struct Indexed<T> {                                                             \
    static constexpr std::string_view name = NAME;                                \
    static constexpr auto names = std::to_array<std::string_view>({__VA_ARGS__}); \
  }

// The schema of record_codec.h for the tables `Table` and enum names `Names`;
// an application derives from it to add what else its types need.
template <template <typename> class Table, template <typename> class Names>
struct Schema {
  template <typename T>
  using Fields = Table<T>;
  template <typename V>
  using EnumName = Names<V>;
};

// T has a field table in `Table`.
template <template <typename> class Table, typename T>
concept Described = requires {
  Table<T>::get();
};
// A described variant without fields: written as its bare name.
template <template <typename> class Table, typename T>
constexpr bool is_unit() {
  return std::tuple_size_v<decltype(Table<T>::get())> == 0;
}

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};
template <typename T>
struct IsVariant : std::false_type {};
template <typename... T>
struct IsVariant<std::variant<T...>> : std::true_type {};

}  // namespace vorn_actions::fields
