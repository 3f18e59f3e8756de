#include "host/crdt/registers.h"

#include <algorithm>
#include <bit>
#include <new>
#include <utility>

namespace crdt {

Register::Register(const Register& o) : id_(0), key_(o.key_) {
  if (o.ref_ == kMany) {
    assign(o.many_ + 1, o.many_[0].value);
  } else {
    id_ = o.id_;
    ref_ = o.ref_;
  }
}

Register& Register::operator=(const Register& o) {
  if (this != &o) *this = Register(o);
  return *this;
}

Register::Register(Register&& o) noexcept : id_(0), key_(o.key_) { take(o); }

Register& Register::operator=(Register&& o) noexcept {
  if (this != &o) {
    release();
    key_ = o.key_;
    take(o);
  }
  return *this;
}

void Register::take(Register& o) {
  id_ = o.id_;  // or the pointer, the union's same bytes
  ref_ = std::exchange(o.ref_, kNone);
}

void Register::release() {
  if (ref_ == kMany) delete[] many_;
  ref_ = kNone;
}

void Register::assign(const RegEntry* from, uint32_t n) {
  if (n == 0) {
    release();
  } else if (n == 1) {
    const RegEntry e = from[0];
    release();
    id_ = e.id;
    ref_ = e.obj != kNoRef ? e.obj | kObjBit : e.value;
  } else {
    auto* p = new RegEntry[n + 1];
    p[0] = RegEntry{0, n, 0};
    std::copy(from, from + n, p + 1);
    release();
    many_ = p;
    ref_ = kMany;
  }
}

KeyRegisters::KeyRegisters(const KeyRegisters& o) {
  if (o.size_ == 0) return;
  regs_ =
      static_cast<Register*>(::operator new(sizeof(Register) * o.size_ + 4 * index_size(o.size_)));
  for (uint32_t i = 0; i < o.size_; ++i) new (&regs_[i]) Register(o.regs_[i]);
  size_ = cap_ = o.size_;
  std::fill_n(index_slots(), index_size(cap_), kEmpty);
  if (index_size(cap_) > 0) {
    for (uint32_t at = 0; at < size_; ++at) index(at);
  }
}

KeyRegisters& KeyRegisters::operator=(const KeyRegisters& o) {
  if (this != &o) *this = KeyRegisters(o);
  return *this;
}

KeyRegisters::KeyRegisters(KeyRegisters&& o) noexcept
    : regs_(std::exchange(o.regs_, nullptr)),
      size_(std::exchange(o.size_, 0)),
      cap_(std::exchange(o.cap_, 0)) {}

KeyRegisters& KeyRegisters::operator=(KeyRegisters&& o) noexcept {
  if (this != &o) {
    release();
    regs_ = std::exchange(o.regs_, nullptr);
    size_ = std::exchange(o.size_, 0);
    cap_ = std::exchange(o.cap_, 0);
  }
  return *this;
}

void KeyRegisters::release() {
  for (uint32_t i = 0; i < size_; ++i) regs_[i].~Register();
  ::operator delete(regs_);
  regs_ = nullptr;
  size_ = cap_ = 0;
}

size_t KeyRegisters::index_size(uint32_t cap) {
  if (cap <= kScanMax) return 0;
  return std::max<size_t>(16, std::bit_ceil(size_t{cap} * 2));
}

void KeyRegisters::reallocate(uint32_t cap) {
  auto* fresh =
      static_cast<Register*>(::operator new(sizeof(Register) * cap + 4 * index_size(cap)));
  for (uint32_t i = 0; i < size_; ++i) {
    new (&fresh[i]) Register(std::move(regs_[i]));
    regs_[i].~Register();
  }
  ::operator delete(regs_);
  regs_ = fresh;
  cap_ = cap;
  std::fill_n(index_slots(), index_size(cap_), kEmpty);
  if (index_size(cap_) > 0) {
    for (uint32_t at = 0; at < size_; ++at) index(at);
  }
}

namespace {
size_t slot_of(uint32_t key, size_t size) {
  return (uint64_t{key} * 0x9E3779B97F4A7C15ull >> 32) & (size - 1);
}
}  // namespace

const Register* KeyRegisters::find(uint32_t key) const {
  const size_t n = index_size(cap_);
  if (n == 0) {
    for (const Register& r : *this) {
      if (r.key() == key) return &r;
    }
    return nullptr;
  }
  const uint32_t* ix = index_slots();
  for (size_t i = slot_of(key, n);; i = (i + 1) & (n - 1)) {
    if (ix[i] == kEmpty) return nullptr;
    if (regs_[ix[i]].key() == key) return &regs_[ix[i]];
  }
}

Register& KeyRegisters::get(uint32_t key) {
  if (const Register* r = find(key)) return const_cast<Register&>(*r);
  // Most maps of a structured document hold two to four keys: grown one at a time to
  // four (at most one reallocation more than doubling), they keep no empty register.
  if (size_ == cap_) reallocate(size_ < 4 ? size_ + 1 : size_ * 2);
  new (&regs_[size_]) Register();
  regs_[size_].set_key(key);
  const uint32_t at = size_++;
  if (index_size(cap_) > 0) index(at);
  return regs_[at];
}

void KeyRegisters::index(uint32_t at) {
  const size_t n = index_size(cap_);
  uint32_t* ix = index_slots();
  size_t i = slot_of(regs_[at].key(), n);
  while (ix[i] != kEmpty) i = (i + 1) & (n - 1);
  ix[i] = at;
}

}  // namespace crdt
