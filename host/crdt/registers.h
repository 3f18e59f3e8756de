// Multi-value registers and the per-object key -> register maps, kept small: most
// registers hold one value and most maps a few keys, while a structured document has
// tens of thousands of both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace crdt {

// One value of a multi-value register: a scalar (the document's values[value]) or an
// object (obj; kNoObj for a scalar).
struct RegEntry {
  uint64_t id;
  uint32_t value;
  uint32_t obj;
};

// Winner first, then by descending id. Sixteen bytes (a document holds one per map key and
// list element): one entry is held inline, its value or object index in one tagged word;
// concurrent values (rare) go to a heap array sized exactly, its first slot the count.
class Register {
 public:
  // Scalar value and object indices must stay below this (the tags use the rest).
  static constexpr uint32_t kMaxRef = 0x7ffffffeu;

  Register() : id_(0) {}
  explicit Register(const RegEntry& e) { assign(&e, 1); }
  Register(const Register& o);
  Register& operator=(const Register& o);
  Register(Register&& o) noexcept;
  Register& operator=(Register&& o) noexcept;
  ~Register() { release(); }

  bool empty() const { return ref_ == kNone; }
  size_t size() const { return ref_ == kNone ? 0 : ref_ == kMany ? many_[0].value : 1; }
  RegEntry operator[](size_t i) const {
    if (ref_ == kMany) return many_[i + 1];
    if (ref_ & kObjBit) return {id_, 0, ref_ & ~kObjBit};
    return {id_, ref_, kNoRef};
  }
  RegEntry front() const { return (*this)[0]; }

  class Iter {
   public:
    Iter(const Register& r, size_t i) : r_(&r), i_(i) {}
    RegEntry operator*() const { return (*r_)[i_]; }
    Iter& operator++() { return ++i_, *this; }
    bool operator!=(const Iter& o) const { return i_ != o.i_; }

   private:
    const Register* r_;
    size_t i_;
  };
  Iter begin() const { return {*this, 0}; }
  Iter end() const { return {*this, size()}; }

  // Removes the entries whose ids are in pred[0..npred), then adds `add` (unless an entry
  // with its id is there) before the first entry it does not order after.
  template <class After>
  void update(const uint64_t* pred, uint32_t npred, const std::optional<RegEntry>& add,
              After after);

  // The map key this register sits under (maps only).
  uint32_t key() const { return key_; }
  void set_key(uint32_t k) { key_ = k; }

 private:
  static constexpr uint32_t kNoRef = 0xffffffffu;  // RegEntry::obj of a scalar
  static constexpr uint32_t kNone = 0xffffffffu;   // ref_ of an empty register
  static constexpr uint32_t kMany = 0xfffffffeu;   // ref_ when many_ holds the entries
  static constexpr uint32_t kObjBit = 0x80000000u;

  void release();
  void take(Register& o);  // o's entries, leaving o empty (this holds none)
  void assign(const RegEntry* from, uint32_t n);

  union {
    uint64_t id_;
    RegEntry* many_;  // [0].value: the count; the entries follow
  };
  uint32_t ref_ = kNone;
  uint32_t key_ = 0;
};
static_assert(sizeof(Register) == 16);

// The registers of a map object by key: a flat array in insertion order, with a hash index
// over it once it has room for more than a few keys. Keys are never removed (a deleted key
// keeps its empty register). One pointer: every map object carries one, and a document
// holds tens of thousands. The counts head the allocation, where malloc's rounding of an
// array of 16-byte registers leaves 8 bytes unused anyway, and the index follows it.
class KeyRegisters {
 public:
  KeyRegisters() = default;
  KeyRegisters(const KeyRegisters& o);
  KeyRegisters& operator=(const KeyRegisters& o);
  KeyRegisters(KeyRegisters&& o) noexcept : block_(std::exchange(o.block_, nullptr)) {}
  KeyRegisters& operator=(KeyRegisters&& o) noexcept;
  ~KeyRegisters() { release(); }

  const Register* find(uint32_t key) const;
  // The register of `key`, added empty when absent.
  Register& get(uint32_t key);
  uint32_t size() const { return block_ ? block_->size : 0; }
  const Register* begin() const { return block_ ? regs() : nullptr; }
  const Register* end() const { return begin() + size(); }

 private:
  static constexpr size_t kScanMax = 8;
  static constexpr uint32_t kEmpty = 0xffffffffu;
  struct Head {
    uint32_t size, cap;
  };
  static_assert(sizeof(Head) == 8 && alignof(Register) <= 8);
  // Index slots for an array of `cap` registers (none up to kScanMax): a power of two, at
  // most three quarters full.
  static size_t index_size(uint32_t cap);
  Register* regs() const { return reinterpret_cast<Register*>(block_ + 1); }
  uint32_t* index_slots() const { return reinterpret_cast<uint32_t*>(regs() + block_->cap); }
  void index(uint32_t at);
  // Moves the registers into an array of `cap` (>= size()) and indexes them.
  void reallocate(uint32_t cap);
  void release();

  Head* block_ = nullptr;  // then cap registers, then the index (positions among them)
};
static_assert(sizeof(KeyRegisters) == 8);

template <class After>
void Register::update(const uint64_t* pred, uint32_t npred, const std::optional<RegEntry>& add,
                      After after) {
  RegEntry small[4] = {};  // zeroed: the compiler cannot see that only written slots are read
  std::vector<RegEntry> big;
  RegEntry* buf = small;
  const size_t n = size();
  if (n + 1 > std::size(small)) {
    big.resize(n + 1);
    buf = big.data();
  }
  uint32_t m = 0;
  for (size_t i = 0; i < n; ++i) {
    const RegEntry e = (*this)[i];
    bool gone = false;
    for (uint32_t i = 0; i < npred && !gone; ++i) gone = pred[i] == e.id;
    if (!gone) buf[m++] = e;
  }
  if (add) {
    uint32_t at = 0;
    while (at < m && !after(add->id, buf[at].id)) ++at;
    if (at == m || buf[at].id != add->id) {
      for (uint32_t i = m; i > at; --i) buf[i] = buf[i - 1];
      buf[at] = *add;
      ++m;
    }
  }
  assign(buf, m);
}

}  // namespace crdt
