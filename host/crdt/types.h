// Value types of the CRDT store: actors, op and object ids, change hashes, scalar values.
//
// All of these are plain values, independent of any Document: an ObjId or ElemId names the
// same object or element in every replica that has seen the change which created it.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace crdt {

// An actor: the bytes that identify one writer (1 to 128 bytes), shown as lower-case hex.
class ActorId {
 public:
  static constexpr size_t kMaxBytes = 128;

  ActorId() = default;
  // Takes the bytes as they are; Document::set_actor rejects empty or over-long ids.
  explicit ActorId(std::string bytes) : bytes_(std::move(bytes)) {}
  // 16 random bytes.
  static ActorId random();
  // Lower-case or upper-case hex of 1..kMaxBytes bytes; nullopt otherwise.
  static std::optional<ActorId> from_hex(std::string_view hex);

  const std::string& bytes() const { return bytes_; }
  std::string to_hex() const;
  bool empty() const { return bytes_.empty(); }

  auto operator<=>(const ActorId&) const = default;
  bool operator==(const ActorId&) const = default;

 private:
  std::string bytes_;
};

// The id of one operation: a Lamport counter and the actor that made it. Ids are totally
// ordered by (counter, actor bytes); a greater id wins a conflict.
struct OpId {
  uint64_t counter = 0;
  ActorId actor;

  std::string to_string() const;  // "{counter}@{actor hex}"
  auto operator<=>(const OpId&) const = default;
  bool operator==(const OpId&) const = default;
};

// A list or text element: the id of the operation that inserted it. Stable for its lifetime.
using ElemId = OpId;

// An object: the root map, or the id of the operation that created a nested map/list/text.
class ObjId {
 public:
  ObjId() = default;  // the root map
  explicit ObjId(OpId id) : id_(std::move(id)) {}
  static ObjId root() { return ObjId(); }

  bool is_root() const { return id_.counter == 0; }
  const OpId& op() const { return id_; }
  std::string to_string() const;  // "_root" or "{counter}@{actor hex}"

  auto operator<=>(const ObjId&) const = default;
  bool operator==(const ObjId&) const = default;

 private:
  OpId id_;
};

enum class ObjType : uint8_t { kMap = 0, kList = 1, kText = 2 };
const char* obj_type_name(ObjType type);

// SHA-256 of a change's canonical encoding.
class ChangeHash {
 public:
  ChangeHash() = default;
  explicit ChangeHash(const std::array<uint8_t, 32>& bytes) : bytes_(bytes) {}
  // Exactly 64 hex digits; nullopt otherwise.
  static std::optional<ChangeHash> from_hex(std::string_view hex);

  const std::array<uint8_t, 32>& bytes() const { return bytes_; }
  std::string to_hex() const;  // 64 lower-case hex digits

  auto operator<=>(const ChangeHash&) const = default;
  bool operator==(const ChangeHash&) const = default;

 private:
  std::array<uint8_t, 32> bytes_{};
};

// A scalar stored under a map key or list index, in a text element, or as a mark's value.
class ScalarValue {
 public:
  enum class Kind : uint8_t {
    kNull = 0,
    kBool = 1,
    kInt = 2,
    kUint = 3,
    kF64 = 4,
    kStr = 5,
    kBytes = 6,
    kTimestamp = 7,  // milliseconds since the Unix epoch
  };

  ScalarValue() = default;  // null
  static ScalarValue null() { return ScalarValue(); }
  static ScalarValue boolean(bool v) { return ScalarValue(Kind::kBool, v); }
  static ScalarValue int64(int64_t v) { return ScalarValue(Kind::kInt, v); }
  static ScalarValue uint64(uint64_t v) { return ScalarValue(Kind::kUint, v); }
  static ScalarValue f64(double v) { return ScalarValue(Kind::kF64, v); }
  // Text must be valid UTF-8 (writes reject it otherwise).
  static ScalarValue str(std::string v) { return ScalarValue(Kind::kStr, std::move(v)); }
  static ScalarValue bytes(std::string v) { return ScalarValue(Kind::kBytes, std::move(v)); }
  static ScalarValue timestamp(int64_t ms) { return ScalarValue(Kind::kTimestamp, ms); }

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::kNull; }
  bool is_bool() const { return kind_ == Kind::kBool; }
  bool is_int() const { return kind_ == Kind::kInt; }
  bool is_uint() const { return kind_ == Kind::kUint; }
  bool is_f64() const { return kind_ == Kind::kF64; }
  bool is_str() const { return kind_ == Kind::kStr; }
  bool is_bytes() const { return kind_ == Kind::kBytes; }
  bool is_timestamp() const { return kind_ == Kind::kTimestamp; }

  // Accessors; calling one of the wrong kind is a programming error (asserts, then
  // returns a default).
  bool as_bool() const;
  int64_t as_int() const;  // also the value of a timestamp
  uint64_t as_uint() const;
  double as_f64() const;
  const std::string& as_str() const;  // also the bytes of a bytes value

  // Equal kinds and values; doubles compare by bit pattern so that NaN equals itself.
  bool operator==(const ScalarValue& other) const;
  // A readable form for tests and logs: null, true, 42, 42u, 1.5, "text", b"6869", ts:1000.
  std::string to_string() const;

 private:
  ScalarValue(Kind k, bool v) : kind_(k), num_(v ? 1 : 0) {}
  ScalarValue(Kind k, int64_t v) : kind_(k), num_(static_cast<uint64_t>(v)) {}
  ScalarValue(Kind k, uint64_t v) : kind_(k), num_(v) {}
  ScalarValue(Kind k, double v);
  ScalarValue(Kind k, std::string v) : kind_(k), str_(std::move(v)) {}

  Kind kind_ = Kind::kNull;
  uint64_t num_ = 0;  // bool, int, uint, timestamp, or the bits of a double
  std::string str_;
};

// What a read returns: a scalar, or a nested object with its type.
class Value {
 public:
  Value(ScalarValue scalar) : v_(std::move(scalar)) {}
  Value(ObjType type, ObjId id) : v_(Object{type, std::move(id)}) {}

  bool is_scalar() const { return v_.index() == 0; }
  bool is_object() const { return v_.index() == 1; }
  const ScalarValue& scalar() const;  // a null scalar when this is an object
  ObjType obj_type() const;           // kMap when this is a scalar
  const ObjId& obj_id() const;        // the root id when this is a scalar

  bool operator==(const Value& other) const;
  std::string to_string() const;

 private:
  struct Object {
    ObjType type;
    ObjId id;
    bool operator==(const Object&) const = default;
  };
  std::variant<ScalarValue, Object> v_;
};

// How a mark grows when text is inserted at its edges.
enum class Expand : uint8_t {
  kNone = 0,    // text typed at either edge stays outside
  kBefore = 1,  // text typed at the start edge joins the mark
  kAfter = 2,   // text typed at the end edge joins the mark
  kBoth = 3,
};

// A mark as read: [start, end) in Unicode scalar values of the current text, a name and a
// non-null value. Adjacent or overlapping ranges of one name and equal value are merged.
struct Mark {
  size_t start = 0;
  size_t end = 0;
  std::string name;
  ScalarValue value;
  bool operator==(const Mark&) const = default;
};

// A [start, end) range of a text, in Unicode scalar values.
struct TextRange {
  size_t start = 0;
  size_t end = 0;
  bool operator==(const TextRange&) const = default;
};

// One committed change, as history reads describe it (its operations stay in the store).
struct Change {
  ChangeHash hash;
  ActorId actor;
  uint64_t seq = 0;       // 1 for an actor's first change
  uint64_t start_op = 0;  // counter of its first operation
  size_t num_ops = 0;
  int64_t time = 0;  // as given to commit; this project stamps seconds since the epoch
  std::optional<std::string> message;
  std::vector<ChangeHash> deps;  // sorted
};

}  // namespace crdt

template <>
struct std::hash<crdt::ActorId> {
  size_t operator()(const crdt::ActorId& a) const noexcept {
    return std::hash<std::string>()(a.bytes());
  }
};
template <>
struct std::hash<crdt::OpId> {
  size_t operator()(const crdt::OpId& id) const noexcept {
    return std::hash<std::string>()(id.actor.bytes()) * 1000003u ^
           std::hash<uint64_t>()(id.counter);
  }
};
template <>
struct std::hash<crdt::ObjId> {
  size_t operator()(const crdt::ObjId& id) const noexcept {
    return std::hash<crdt::OpId>()(id.op());
  }
};
template <>
struct std::hash<crdt::ChangeHash> {
  size_t operator()(const crdt::ChangeHash& h) const noexcept {
    size_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | h.bytes()[i];
    return v;
  }
};
