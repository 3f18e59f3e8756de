/*
 * Implements copying, moving and storage for registers and for the keyed map of them. A register's
 * contents are set by assign, which picks the inline or heap form, or by take, which steals
 * another's. The map scans its array or probes its index depending on capacity alone; get adds a
 * missing key and, when the block is full, goes through reallocate, which moves the registers and
 * rebuilds the index.
 */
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
  // The emptied source may still hold the pointer bits, but kNone keeps its release from deleting
  // them.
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
    // Copied first because `from` may point into many_, which release frees.
    const RegEntry e = from[0];
    release();
    id_ = e.id;
    // Object 5 is stored as 0x80000005, scalar 5 as 5; indices within kMaxRef never collide with
    // kMany or kNone.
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
  if (o.size() == 0) return;
  // Moved, not copied, into a fresh array of the exact size.
  KeyRegisters copy;
  copy.reallocate(o.size());
  for (const Register& r : o) {
    new (&copy.regs()[copy.block_->size]) Register(r);
    // Counted only once constructed, so if a later copy throws, the destructor of `copy` destroys
    // just the finished registers.
    copy.index(copy.block_->size++);
  }
  block_ = std::exchange(copy.block_, nullptr);
}

KeyRegisters& KeyRegisters::operator=(const KeyRegisters& o) {
  if (this != &o) *this = KeyRegisters(o);
  return *this;
}

KeyRegisters& KeyRegisters::operator=(KeyRegisters&& o) noexcept {
  if (this != &o) {
    release();
    block_ = std::exchange(o.block_, nullptr);
  }
  return *this;
}

void KeyRegisters::release() {
  if (!block_) return;
  for (uint32_t i = 0; i < block_->size; ++i) regs()[i].~Register();
  ::operator delete(block_);
  block_ = nullptr;
}

size_t KeyRegisters::index_size(uint32_t cap) {
  if (cap <= kScanMax) return 0;
  // Capacity 12 gives 12 + 4 + 1 = 17, hence 32 slots. An empty slot always remains, which ends
  // every probe.
  return std::max<size_t>(16, std::bit_ceil(size_t{cap} + cap / 3 + 1));
}

void KeyRegisters::reallocate(uint32_t cap) {
  auto* fresh = static_cast<Head*>(
      ::operator new(sizeof(Head) + sizeof(Register) * cap + 4 * index_size(cap)));
  fresh->size = size();
  fresh->cap = cap;
  auto* to = reinterpret_cast<Register*>(fresh + 1);
  for (uint32_t i = 0; i < fresh->size; ++i) {
    new (&to[i]) Register(std::move(regs()[i]));
    regs()[i].~Register();
  }
  ::operator delete(block_);
  // Set before the index is touched, since index_slots finds it through block_->cap.
  block_ = fresh;
  std::fill_n(index_slots(), index_size(cap), kEmpty);
  for (uint32_t at = 0; at < block_->size; ++at) index(at);
}

namespace {
size_t slot_of(uint32_t key, size_t size) {
  // Masking requires a power-of-two size.
  return (uint64_t{key} * 0x9E3779B97F4A7C15ull >> 32) & (size - 1);
}
}  // namespace

const Register* KeyRegisters::find(uint32_t key) const {
  if (!block_) return nullptr;
  const size_t n = index_size(block_->cap);
  if (n == 0) {
    for (const Register& r : *this) {
      if (r.key() == key) return &r;
    }
    return nullptr;
  }
  const uint32_t* ix = index_slots();
  for (size_t i = slot_of(key, n);; i = (i + 1) & (n - 1)) {
    // Keys are never removed, so an empty slot proves absence.
    if (ix[i] == kEmpty) return nullptr;
    if (regs()[ix[i]].key() == key) return &regs()[ix[i]];
  }
}

Register& KeyRegisters::get(uint32_t key) {
  if (const Register* r = find(key)) return const_cast<Register&>(*r);
  // Most maps of a structured document hold two to seven keys, written once: grown one at
  // a time while they are scanned, they keep no empty register. Larger ones grow by half
  // rather than double: a map of every block of a long session is the largest there is.
  const uint32_t n = size();
  // Capacity runs 1 to 8 singly, then 12, 18, 27. Moving the block invalidates references returned
  // earlier.
  if (!block_ || n == block_->cap) reallocate(n < kScanMax ? n + 1 : n + n / 2);
  new (&regs()[n]) Register();
  regs()[n].set_key(key);
  ++block_->size;
  // Needs the key already set, as index hashes it from the register.
  index(n);
  return regs()[n];
}

void KeyRegisters::index(uint32_t at) {
  const size_t n = index_size(block_->cap);
  if (n == 0) return;
  uint32_t* ix = index_slots();
  size_t i = slot_of(regs()[at].key(), n);
  while (ix[i] != kEmpty) i = (i + 1) & (n - 1);
  ix[i] = at;
}

}  // namespace crdt
