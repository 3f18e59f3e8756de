#include "host/crdt/registers.h"

#include <algorithm>
#include <new>
#include <utility>

namespace crdt {

Register::Register(const Register& o) : one_{}, key_(o.key_) { assign(o.begin(), o.n_); }

Register& Register::operator=(const Register& o) {
  if (this != &o) {
    assign(o.begin(), o.n_);
    key_ = o.key_;
  }
  return *this;
}

Register::Register(Register&& o) noexcept : one_{}, key_(o.key_) { take(o); }

Register& Register::operator=(Register&& o) noexcept {
  if (this != &o) {
    release();
    key_ = o.key_;
    take(o);
  }
  return *this;
}

void Register::take(Register& o) {
  if (o.n_ > 1) {
    many_ = o.many_;
  } else {
    one_ = o.one_;
  }
  n_ = o.n_;
  o.n_ = 0;
}

void Register::release() {
  if (n_ > 1) delete[] many_;
  n_ = 0;
}

void Register::assign(const RegEntry* from, uint32_t n) {
  if (n <= 1) {
    RegEntry e = n == 1 ? from[0] : RegEntry{};
    release();
    one_ = e;
  } else {
    auto* p = new RegEntry[n];
    std::copy(from, from + n, p);
    release();
    many_ = p;
  }
  n_ = n;
}

KeyRegisters::KeyRegisters(const KeyRegisters& o) {
  if (o.size_ > 0) {
    regs_ = static_cast<Register*>(::operator new(sizeof(Register) * o.size_));
    for (uint32_t i = 0; i < o.size_; ++i) new (&regs_[i]) Register(o.regs_[i]);
    size_ = cap_ = o.size_;
  }
  if (o.index_) index_ = std::make_unique<std::vector<uint32_t>>(*o.index_);
}

KeyRegisters& KeyRegisters::operator=(const KeyRegisters& o) {
  if (this != &o) *this = KeyRegisters(o);
  return *this;
}

KeyRegisters::KeyRegisters(KeyRegisters&& o) noexcept
    : regs_(std::exchange(o.regs_, nullptr)),
      size_(std::exchange(o.size_, 0)),
      cap_(std::exchange(o.cap_, 0)),
      index_(std::move(o.index_)) {}

KeyRegisters& KeyRegisters::operator=(KeyRegisters&& o) noexcept {
  if (this != &o) {
    release();
    regs_ = std::exchange(o.regs_, nullptr);
    size_ = std::exchange(o.size_, 0);
    cap_ = std::exchange(o.cap_, 0);
    index_ = std::move(o.index_);
  }
  return *this;
}

void KeyRegisters::release() {
  for (uint32_t i = 0; i < size_; ++i) regs_[i].~Register();
  ::operator delete(regs_);
  regs_ = nullptr;
  size_ = cap_ = 0;
}

void KeyRegisters::reallocate(uint32_t cap) {
  auto* fresh = static_cast<Register*>(::operator new(sizeof(Register) * cap));
  for (uint32_t i = 0; i < size_; ++i) {
    new (&fresh[i]) Register(std::move(regs_[i]));
    regs_[i].~Register();
  }
  ::operator delete(regs_);
  regs_ = fresh;
  cap_ = cap;
}

namespace {
size_t slot_of(uint32_t key, size_t size) {
  return (uint64_t{key} * 0x9E3779B97F4A7C15ull >> 32) & (size - 1);
}
}  // namespace

const Register* KeyRegisters::find(uint32_t key) const {
  if (!index_) {
    for (const Register& r : *this) {
      if (r.key() == key) return &r;
    }
    return nullptr;
  }
  const std::vector<uint32_t>& ix = *index_;
  for (size_t i = slot_of(key, ix.size());; i = (i + 1) & (ix.size() - 1)) {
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
  if (index_ && size_ * 2 <= index_->size()) {
    index(at);
  } else if (size_ > kScanMax) {
    reindex();
  }
  return regs_[at];
}

void KeyRegisters::index(uint32_t at) {
  std::vector<uint32_t>& ix = *index_;
  size_t i = slot_of(regs_[at].key(), ix.size());
  while (ix[i] != kEmpty) i = (i + 1) & (ix.size() - 1);
  ix[i] = at;
}

void KeyRegisters::reindex() {
  size_t size = 16;
  while (size < size_ * 2) size *= 2;
  index_ = std::make_unique<std::vector<uint32_t>>(size, kEmpty);
  for (uint32_t at = 0; at < size_; ++at) index(at);
}

}  // namespace crdt
