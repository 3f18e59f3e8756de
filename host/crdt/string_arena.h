// Strings added once and never changed, stored back to back in blocks of their own: no
// allocation or header per string, and a view stays valid while the arena lives (blocks
// never move). What the store interns map keys in: a structured document's keys are mostly
// ids of 30 to 70 bytes, one per object, which as std::string cost twice their length.
//
// Each string is 8 bytes of bookkeeping (not a 16-byte view): its place in the blocks,
// read as if they were one array of kBlock-byte slots, and its length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace crdt {

class StringArena {
 public:
  StringArena() = default;
  StringArena(const StringArena& o) { *this = o; }
  StringArena& operator=(const StringArena& o) {
    if (this == &o) return *this;
    blocks_.clear();
    spans_.clear();
    used_ = 0;
    spans_.reserve(o.spans_.size());
    for (size_t i = 0; i < o.size(); ++i) push_back(o[i]);
    return *this;
  }
  StringArena(StringArena&&) noexcept = default;
  StringArena& operator=(StringArena&&) noexcept = default;

  size_t size() const { return spans_.size(); }
  bool empty() const { return spans_.empty(); }
  std::string_view operator[](size_t i) const {
    const uint64_t span = spans_[i];
    const uint64_t pos = span >> kLenBits;
    const char* at = blocks_[pos / kBlock].get() + pos % kBlock;
    size_t len = span & kLongLen;
    if (len == kLongLen) {  // the length is stored before the bytes
      uint64_t n;
      std::memcpy(&n, at, sizeof n);
      at += sizeof n;
      len = n;
    }
    return {at, len};
  }

  void push_back(std::string_view s) {
    const bool long_len = s.size() >= kLongLen;
    const size_t need = s.size() + (long_len ? sizeof(uint64_t) : 0);
    const uint64_t room = blocks_.size() * kBlock - used_;
    if (room == 0 || need > room) {
      // A new block; a string longer than a block gets one of its own size, which takes
      // the slots it covers (left empty).
      const size_t slots = need > kBlock ? (need + kBlock - 1) / kBlock : 1;
      used_ = blocks_.size() * kBlock;
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(slots * kBlock));
      blocks_.resize(blocks_.size() + slots - 1);
    }
    char* at = blocks_[used_ / kBlock].get() + used_ % kBlock;
    spans_.push_back(used_ << kLenBits | (long_len ? kLongLen : s.size()));
    if (long_len) {
      const uint64_t n = s.size();
      std::memcpy(at, &n, sizeof n);
      at += sizeof n;
    }
    if (!s.empty()) std::memcpy(at, s.data(), s.size());
    // A string ending a multi-slot block ends it: the next starts a new block.
    used_ = need > kBlock ? blocks_.size() * kBlock : used_ + need;
  }

 private:
  static constexpr size_t kBlock = 16 * 1024;
  static constexpr int kLenBits = 24;
  static constexpr uint64_t kLongLen = (uint64_t{1} << kLenBits) - 1;
  // Block slots; a long string's block is the first of the slots it covers.
  std::vector<std::unique_ptr<char[]>> blocks_;
  uint64_t used_ = 0;            // where the next string goes, in slot bytes
  std::vector<uint64_t> spans_;  // per string: position << kLenBits | length
};

}  // namespace crdt
