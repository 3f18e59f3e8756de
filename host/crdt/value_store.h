// The scalar values a document's ops wrote, packed: each distinct value once, in 16 bytes
// (the bytes of longer strings and byte strings appended to an arena of blocks, with no
// allocation or header per string), and 4 bytes a value naming it. Most values repeat (a
// block's kind, a cell's row, an actor's id). A string equal to an interned map key is
// not stored a second time either (a structured document names its objects by ids that
// are both map keys and list values).
//
// Values are appended in op order and cut back to an earlier count (a rollback, a change
// rejected halfway); they never change otherwise. A view read from the store stays valid
// until the store is truncated below it or destroyed; the key arena a value was shared
// with must be the one passed to every read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/crdt/chunked.h"
#include "host/crdt/codec.h"
#include "host/crdt/list_index.h"
#include "host/crdt/string_arena.h"
#include "host/crdt/types.h"

namespace crdt {

// A scalar read in place: strings and bytes as a view of the bytes that hold them.
struct ScalarView {
  ScalarValue::Kind kind = ScalarValue::Kind::kNull;
  uint64_t num = 0;      // bool, int, uint, timestamp, or the bits of a double
  std::string_view str;  // string and bytes values

  static ScalarView of(const ScalarValue& v);  // views v's string: v must outlive it
  ScalarValue value() const;
  bool has_bytes() const {
    return kind == ScalarValue::Kind::kStr || kind == ScalarValue::Kind::kBytes;
  }
  bool is_null() const { return kind == ScalarValue::Kind::kNull; }
  bool is_str() const { return kind == ScalarValue::Kind::kStr; }
  // As ScalarValue's: doubles compare by bit pattern.
  bool operator==(const ScalarView&) const = default;
};

// The canonical encoding of a scalar (kind byte, then its value).
void encode_scalar(codec::Sink& out, const ScalarView& v);
void encode_scalar(std::string& out, const ScalarView& v);
// Reads one scalar, its string viewing the reader's bytes; fails the reader on bad input
// (an unknown kind, a string that is not UTF-8, more than kMaxStringBytes).
ScalarView decode_scalar_view(codec::Reader& in, size_t max_bytes);

class ValueStore {
 public:
  // Strings of at most this many bytes sit in the value itself.
  static constexpr size_t kInline = 13;
  ValueStore() = default;
  ValueStore(const ValueStore& o) { *this = o; }
  ValueStore& operator=(const ValueStore& o);
  ValueStore(ValueStore&&) noexcept = default;
  ValueStore& operator=(ValueStore&&) noexcept = default;

  size_t size() const { return refs_.size(); }
  // Appends v. `key`, when given, is an interned key of `keys` with v's bytes: the value
  // then refers to it instead of holding a copy.
  void push_back(const ScalarView& v, std::optional<uint32_t> key = std::nullopt);
  ScalarView view(size_t i, const StringArena& keys) const;
  ScalarValue value(size_t i, const StringArena& keys) const { return view(i, keys).value(); }

  // Keeps the first n values (n <= size()), and the arena only as far as they use it.
  void truncate(size_t n);
  // Bytes held in arena blocks (for measurements).
  size_t arena_bytes() const;
  // Distinct values held (for measurements).
  size_t distinct() const { return slots_.size(); }

 private:
  enum class Form : uint8_t { kNumber, kInline, kArena, kKey };
  // One char array, so that an inline string is one contiguous view: byte 0 the kind,
  // 1 the form, 2 an inline string's length and 3.. its bytes; otherwise bytes 4..7 the
  // string's length and 8..15 the number, the arena pointer or the key index.
  struct Slot {
    alignas(8) char b[16] = {};
  };
  static_assert(sizeof(Slot) == 16 && 3 + kInline == 16);
  // Copies `s` into the arena; returns where it now lies.
  const char* append(std::string_view s);
  // Appends the slot of a value not held yet.
  void add_slot(const ScalarView& v, std::optional<uint32_t> key);
  // Keeps the first n slots, and the arena as far as they use it.
  void truncate_slots(size_t n);

  // What makes two slots the same value: kind, form, and the number, key index or bytes
  // (a string held as a key and the same string in the arena count as two values).
  struct SlotKey {
    char kind, form;
    uint64_t word;  // the number or key index
    std::string_view str;
    bool operator==(const SlotKey&) const = default;
  };
  struct SlotKeyHash {
    size_t operator()(const SlotKey& k) const;
  };
  static SlotKey key_of(const ScalarView& v, std::optional<uint32_t> key);
  struct SlotKeys {
    const ValueStore& store;
    SlotKey operator[](uint32_t i) const;
  };

  static constexpr size_t kBlock = 16 * 1024;
  struct Block {
    std::unique_ptr<char[]> bytes;
    size_t size;
  };
  Chunked<Slot, 1024> slots_;  // the distinct values
  // The slots held before value k * kMark, by k: slots are added in the order of their
  // first values, so that a truncate finds those to keep from the nearest mark and at most
  // kMark values after it.
  static constexpr size_t kMark = 1024;
  Chunked<uint32_t, 512> marks_;
  Chunked<uint32_t, 1024> refs_;  // per value: its slot
  ListIndex<SlotKeys, SlotKey, SlotKeyHash> index_;
  std::vector<Block> blocks_;
  size_t used_ = 0;
};

}  // namespace crdt
