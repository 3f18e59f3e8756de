// UUIDs: parsing of the common textual forms, canonical display, random v4.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorn {

class Uuid {
 public:
  Uuid() = default;  // the nil UUID
  explicit Uuid(std::array<uint8_t, 16> bytes) : bytes_(bytes) {}

  // Accepts the hyphenated form, 32 plain hex digits, the braced form
  // "{…}" and the "urn:uuid:…" form, in either case.
  static std::optional<Uuid> parse(std::string_view text);
  static Uuid random_v4();

  // Canonical lower-case hyphenated form.
  std::string to_string() const;
  const std::array<uint8_t, 16>& bytes() const { return bytes_; }
  bool is_nil() const;

  friend bool operator==(const Uuid&, const Uuid&) = default;
  friend auto operator<=>(const Uuid&, const Uuid&) = default;

 private:
  std::array<uint8_t, 16> bytes_{};
};

}  // namespace vorn
