// Byte-level encoding helpers of the store: LEB128 varints, zig-zag signed integers and a
// bounded reader for untrusted bytes. UTF-8 is host/common/utf8.h's.
//
// Reader never reads past its end: every length is checked against what remains, and a
// failed read sets a sticky error that callers check once at the end of a record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace crdt::codec {

// Inline: a change's encoding is mostly small varints, and hashing each change on commit
// encodes it.
inline void put_uvarint(std::string& out, uint64_t v) {
  if (v < 0x80) {
    out.push_back(static_cast<char>(v));
    return;
  }
  char buf[10];
  size_t n = 0;
  for (; v >= 0x80; v >>= 7) buf[n++] = static_cast<char>((v & 0x7f) | 0x80);
  buf[n++] = static_cast<char>(v);
  out.append(buf, n);
}
inline void put_svarint(std::string& out, int64_t v) {
  put_uvarint(out, (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63));
}
inline void put_bytes(std::string& out, std::string_view bytes) {  // length-prefixed
  put_uvarint(out, bytes.size());
  out.append(bytes);
}

// An encoder's output: bytes gather in a buffer of its own and go to `drain` when it fills
// and at flush(), so that a field costs a store or two instead of a string append. Pieces
// larger than half the buffer go to `drain` directly.
class Sink {
 public:
  using Drain = void (*)(void* to, std::string_view bytes);
  Sink(Drain drain, void* to) : drain_(drain), to_(to) {}
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;

  void byte(uint8_t b) {
    if (p_ == end_) flush();
    *p_++ = static_cast<char>(b);
  }
  // Most varints of a change are one byte: that path stays inline.
  void uvarint(uint64_t v) {
    if (v < 0x80 && p_ != end_) {
      *p_++ = static_cast<char>(v);
      return;
    }
    long_uvarint(v);
  }
  void svarint(int64_t v) {
    uvarint((static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63));
  }
  void raw(std::string_view b) {
    if (b.size() <= static_cast<size_t>(end_ - p_)) {
      if (!b.empty()) std::memcpy(p_, b.data(), b.size());
      p_ += b.size();
      return;
    }
    long_raw(b);
  }
  void bytes(std::string_view b) {  // length-prefixed
    uvarint(b.size());
    raw(b);
  }
  // Bytes written so far, drained or not.
  size_t written() const { return drained_ + static_cast<size_t>(p_ - buf_); }
  void flush() {
    if (p_ == buf_) return;
    drained_ += static_cast<size_t>(p_ - buf_);
    drain_(to_, std::string_view(buf_, static_cast<size_t>(p_ - buf_)));
    p_ = buf_;
  }

 private:
  static constexpr size_t kSize = 1024;
  void long_uvarint(uint64_t v);
  void long_raw(std::string_view b);
  Drain drain_;
  void* to_;
  size_t drained_ = 0;
  char buf_[kSize];
  char* p_ = buf_;
  char* const end_ = buf_ + kSize;
};

// A drain that appends to a std::string.
inline void append_to(void* to, std::string_view bytes) {
  static_cast<std::string*>(to)->append(bytes);
}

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

}  // namespace crdt::codec
