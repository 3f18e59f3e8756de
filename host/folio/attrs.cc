/*
 * Keeps attributes in a vector sorted by key, so that writing and reading both find their place by
 * binary search. The typed reads build on find and do not convert: an int64_t 3 read through real
 * gives nullopt.
 */
#include "host/folio/attrs.h"

#include <algorithm>

namespace folio::model {
namespace {

template <typename T>
std::optional<T> typed(const AttrValue* v) {
  if (v == nullptr || !std::holds_alternative<T>(*v)) return std::nullopt;
  return std::get<T>(*v);
}

}  // namespace

void Attrs::set(std::string key, AttrValue value) {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const auto& e, const std::string& k) { return e.first < k; });
  if (it != entries_.end() && it->first == key) {
    it->second = std::move(value);
  } else {
    // Inserting at the lower bound preserves the order find relies on. It can move entries, so
    // pointers from find and views from text may not outlive it.
    entries_.emplace(it, std::move(key), std::move(value));
  }
}

const AttrValue* Attrs::find(std::string_view key) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const auto& e, std::string_view k) { return e.first < k; });
  return it != entries_.end() && it->first == key ? &it->second : nullptr;
}

std::optional<bool> Attrs::flag(std::string_view key) const { return typed<bool>(find(key)); }
std::optional<int64_t> Attrs::integer(std::string_view key) const {
  return typed<int64_t>(find(key));
}
std::optional<double> Attrs::real(std::string_view key) const { return typed<double>(find(key)); }
// Looks into the stored string itself, because typed would return a copy and a view of that would
// dangle.
std::optional<std::string_view> Attrs::text(std::string_view key) const {
  const AttrValue* v = find(key);
  if (v == nullptr || !std::holds_alternative<std::string>(*v)) return std::nullopt;
  return std::string_view(std::get<std::string>(*v));
}

}  // namespace folio::model
