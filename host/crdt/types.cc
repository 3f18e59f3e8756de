/*
 * Turns the store's ids, hashes and values into text, parses the hex forms back, and implements
 * the kind-dependent reads of scalars and values. The hex helpers at the top serve actor ids,
 * change hashes and byte scalars alike; parsing reports bad input as nullopt. Printing nests: a
 * Value prints its ObjId, which prints its OpId, which prints its actor as hex. Numeric scalars
 * share one 64-bit word, so its meaning depends on the kind stored beside it.
 */
#include "host/crdt/types.h"

#include <sys/random.h>

#include <cassert>
#include <cstring>
#include <random>

namespace crdt {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Two digits per byte, high half first: 0x6b gives "6b". Unsigned input keeps the shifted index
// within 0 to 15.
std::string hex_of(const uint8_t* data, size_t n) {
  std::string out(n * 2, '0');
  for (size_t i = 0; i < n; ++i) {
    out[2 * i] = kHex[data[i] >> 4];
    out[2 * i + 1] = kHex[data[i] & 15];
  }
  return out;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Empty input decodes to an empty string, not nullopt, so a caller that needs at least one byte
// must check for it.
std::optional<std::string> bytes_of_hex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out(hex.size() / 2, '\0');
  for (size_t i = 0; i < out.size(); ++i) {
    int hi = hex_digit(hex[2 * i]), lo = hex_digit(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<char>(hi << 4 | lo);
  }
  return out;
}

}  // namespace

ActorId ActorId::random() {
  // The kernel's generator: OpenSSL's would set up its providers and a DRBG, some 3 MB
  // resident, in every process that opens a document.
  std::string bytes(16, '\0');
  // A short read counts as failure too: all 16 bytes are then drawn again, each from the low 8
  // bits of one draw.
  if (::getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
    std::random_device rd;
    for (auto& c : bytes) c = static_cast<char>(rd());
  }
  return ActorId(std::move(bytes));
}

std::optional<ActorId> ActorId::from_hex(std::string_view hex) {
  auto bytes = bytes_of_hex(hex);
  // The limit applies to decoded bytes, so up to 256 hex digits pass.
  if (!bytes || bytes->empty() || bytes->size() > kMaxBytes) return std::nullopt;
  return ActorId(std::move(*bytes));
}

std::string ActorId::to_hex() const {
  return hex_of(reinterpret_cast<const uint8_t*>(bytes_.data()), bytes_.size());
}

std::string OpId::to_string() const { return std::to_string(counter) + "@" + actor.to_hex(); }

std::string ObjId::to_string() const { return is_root() ? "_root" : id_.to_string(); }

const char* obj_type_name(ObjType type) {
  switch (type) {
    case ObjType::kMap:
      return "map";
    case ObjType::kList:
      return "list";
    case ObjType::kText:
      return "text";
  }
  return "?";
}

std::optional<ChangeHash> ChangeHash::from_hex(std::string_view hex) {
  // 64 digits decode to exactly 32 bytes, which the fixed-size copy below relies on.
  if (hex.size() != 64) return std::nullopt;
  auto bytes = bytes_of_hex(hex);
  if (!bytes) return std::nullopt;
  std::array<uint8_t, 32> a;
  std::memcpy(a.data(), bytes->data(), 32);
  return ChangeHash(a);
}

std::string ChangeHash::to_hex() const { return hex_of(bytes_.data(), bytes_.size()); }

ScalarValue::ScalarValue(Kind k, double v) : kind_(k) { std::memcpy(&num_, &v, sizeof v); }

bool ScalarValue::as_bool() const {
  assert(is_bool());
  return num_ != 0;
}
int64_t ScalarValue::as_int() const {
  assert(is_int() || is_timestamp());
  return static_cast<int64_t>(num_);
}
uint64_t ScalarValue::as_uint() const {
  assert(is_uint());
  return num_;
}
double ScalarValue::as_f64() const {
  assert(is_f64());
  double d;
  std::memcpy(&d, &num_, sizeof d);
  // With asserts compiled out, another kind's bits are not passed off as a double.
  return is_f64() ? d : 0.0;
}
const std::string& ScalarValue::as_str() const {
  assert(is_str() || is_bytes());
  return str_;
}

bool ScalarValue::operator==(const ScalarValue& other) const {
  // Int 1 and uint 1 differ by kind, and 0.0 and -0.0 differ by their bits.
  return kind_ == other.kind_ && num_ == other.num_ && str_ == other.str_;
}

std::string ScalarValue::to_string() const {
  switch (kind_) {
    case Kind::kNull:
      return "null";
    case Kind::kBool:
      return num_ ? "true" : "false";
    case Kind::kInt:
      return std::to_string(static_cast<int64_t>(num_));
    case Kind::kUint:
      return std::to_string(num_) + "u";
    case Kind::kF64: {
      char buf[40];
      // 17 significant digits let a double be read back exactly: 1.5 stays "1.5", while 0.1 prints
      // as "0.10000000000000001".
      std::snprintf(buf, sizeof buf, "%.17g", as_f64());
      return buf;
    }
    case Kind::kStr: {
      std::string out = "\"";
      for (char c : str_) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
      }
      return out + "\"";
    }
    case Kind::kBytes:
      return "b\"" + hex_of(reinterpret_cast<const uint8_t*>(str_.data()), str_.size()) + "\"";
    case Kind::kTimestamp:
      return "ts:" + std::to_string(static_cast<int64_t>(num_));
  }
  return "?";
}

const ScalarValue& Value::scalar() const {
  // Static because a reference is returned: it must outlive the call.
  static const ScalarValue kNull;
  return is_scalar() ? std::get<0>(v_) : kNull;
}

ObjType Value::obj_type() const { return is_object() ? std::get<1>(v_).type : ObjType::kMap; }

const ObjId& Value::obj_id() const {
  static const ObjId kRoot;
  return is_object() ? std::get<1>(v_).id : kRoot;
}

// The variant compares alternatives first, so a scalar never equals an object.
bool Value::operator==(const Value& other) const { return v_ == other.v_; }

std::string Value::to_string() const {
  if (is_scalar()) return scalar().to_string();
  return std::string(obj_type_name(obj_type())) + ":" + obj_id().to_string();
}

}  // namespace crdt
