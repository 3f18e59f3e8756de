// Block and style attribute values, and the small sorted attribute set a
// materialized block carries. Values map one to one onto the store's scalars:
// flag, signed integer, real, text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace folio::model {

using AttrValue = std::variant<bool, int64_t, double, std::string>;

// Attributes sorted by key; at most one value per key.
class Attrs {
 public:
  void set(std::string key, AttrValue value);
  const AttrValue* find(std::string_view key) const;

  // Typed reads: nullopt when absent or of another type.
  std::optional<bool> flag(std::string_view key) const;
  std::optional<int64_t> integer(std::string_view key) const;
  std::optional<double> real(std::string_view key) const;
  std::optional<std::string_view> text(std::string_view key) const;

  const std::vector<std::pair<std::string, AttrValue>>& entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }
  friend bool operator==(const Attrs&, const Attrs&) = default;

 private:
  std::vector<std::pair<std::string, AttrValue>> entries_;
};

}  // namespace folio::model
