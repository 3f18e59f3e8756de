/*
 * Out-of-line half of the codec: the encoder's slower paths and the decoder's reads. Sink hands
 * its gathered bytes to the drain before anything that may not fit, so output keeps its order.
 * Reader moves one position forward and, on bad input, clears a shared flag and returns zero or an
 * empty view, so a caller can decode a whole record and then test ok().
 */
#include "host/crdt/codec.h"

namespace crdt::codec {

void Sink::long_uvarint(uint64_t v) {
  if (end_ - p_ < 10) flush();
  // A local pointer: stores through char* could alias p_, which would be reloaded each byte.
  char* p = p_;
  for (; v >= 0x80; v >>= 7) *p++ = static_cast<char>((v & 0x7f) | 0x80);
  *p++ = static_cast<char>(v);
  p_ = p;
}

void Sink::long_raw(std::string_view b) {
  flush();
  if (b.size() > kSize / 2) {
    drained_ += b.size();
    drain_(to_, b);
    return;
  }
  std::memcpy(p_, b.data(), b.size());
  p_ += b.size();
}

uint64_t Reader::uvarint() {
  uint64_t v = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (pos_ >= data_.size()) break;
    uint8_t b = static_cast<uint8_t>(data_[pos_++]);
    // The tenth byte has room for bit 63 alone, so a value above 1 would overflow 64 bits.
    if (shift == 63 && b > 1) break;
    v |= static_cast<uint64_t>(b & 0x7f) << shift;
    if (!(b & 0x80)) {
      if (b == 0 && shift > 0) break;  // overlong
      return v;
    }
  }
  ok_ = false;
  pos_ = data_.size();
  return 0;
}

int64_t Reader::svarint() {
  uint64_t u = uvarint();
  // Undoes zig-zag: u = 3 gives 1 xor all ones, which is -2.
  return static_cast<int64_t>((u >> 1) ^ (~(u & 1) + 1));
}

uint8_t Reader::byte() {
  if (pos_ >= data_.size()) {
    ok_ = false;
    return 0;
  }
  return static_cast<uint8_t>(data_[pos_++]);
}

std::string_view Reader::raw(size_t n) {
  if (!ok_ || n > remaining()) {
    ok_ = false;
    pos_ = data_.size();
    return {};
  }
  auto out = data_.substr(pos_, n);
  pos_ += n;
  return out;
}

std::string_view Reader::bytes(size_t max) {
  uint64_t n = uvarint();
  if (!ok_ || n > max) {
    ok_ = false;
    return {};
  }
  return raw(static_cast<size_t>(n));
}

size_t Reader::count(size_t max, size_t min_item_bytes) {
  uint64_t n = uvarint();
  // Dividing what remains, rather than multiplying n, cannot overflow.
  if (!ok_ || n > max || (min_item_bytes > 0 && n > remaining() / min_item_bytes)) {
    ok_ = false;
    return 0;
  }
  return static_cast<size_t>(n);
}

}  // namespace crdt::codec
