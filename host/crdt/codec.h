// Byte-level encoding helpers of the store: LEB128 varints, zig-zag signed integers, a
// bounded reader for untrusted bytes, and UTF-8 checks.
//
// Reader never reads past its end: every length is checked against what remains, and a
// failed read sets a sticky error that callers check once at the end of a record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace crdt::codec {

void put_uvarint(std::string& out, uint64_t v);
void put_svarint(std::string& out, int64_t v);
void put_bytes(std::string& out, std::string_view bytes);  // length-prefixed

class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}

  uint64_t uvarint();  // minimal encoding required (canonical bytes hash the same everywhere)
  int64_t svarint();
  uint8_t byte();
  // `n` raw bytes; fails when fewer remain.
  std::string_view raw(size_t n);
  // A length-prefixed byte string of at most `max` bytes.
  std::string_view bytes(size_t max);
  // A count that must be at most `max` and (when each item takes at least `min_item_bytes`)
  // fit in what remains: stops absurd allocations before they happen.
  size_t count(size_t max, size_t min_item_bytes = 1);

  bool ok() const { return ok_; }
  void fail() { ok_ = false; }
  size_t remaining() const { return data_.size() - pos_; }
  bool at_end() const { return pos_ == data_.size(); }
  size_t pos() const { return pos_; }

 private:
  std::string_view data_;
  size_t pos_ = 0;
  bool ok_ = true;
};

// True when `s` is well-formed UTF-8 (no surrogates, no overlongs, at most U+10FFFF).
bool valid_utf8(std::string_view s);
// Number of Unicode scalar values of valid UTF-8.
size_t utf8_length(std::string_view s);
// Decodes one scalar value of valid UTF-8 at `i`, advancing it.
uint32_t utf8_next(std::string_view s, size_t& i);
void utf8_append(std::string& out, uint32_t cp);

}  // namespace crdt::codec
