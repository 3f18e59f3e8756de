// The registers of a list's elements, by element: one pointer. Most lists hold one to three
// elements, so a short list is one allocation sized by doubling with the count in front;
// past kShort the registers move to fixed chunks, so that a long list (a document's block
// order) neither carries up to half its size spare nor copies itself at each doubling.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

#include "host/crdt/chunked.h"
#include "host/crdt/registers.h"

namespace crdt {

class ElemRegs {
 public:
  ElemRegs() = default;
  ElemRegs(const ElemRegs& o) {
    for (size_t i = 0; i < o.size(); ++i) push(o[i]);
  }
  ElemRegs& operator=(const ElemRegs& o) {
    if (this != &o) *this = ElemRegs(o);
    return *this;
  }
  ElemRegs(ElemRegs&& o) noexcept : p_(std::exchange(o.p_, 0)) {}
  ElemRegs& operator=(ElemRegs&& o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~ElemRegs() { release(); }

  size_t size() const { return big() ? big()->size() : small() ? small()->size : 0; }
  Register& operator[](size_t i) { return big() ? (*big())[i] : small()->regs()[i]; }
  const Register& operator[](size_t i) const { return big() ? (*big())[i] : small()->regs()[i]; }
  void emplace_back(const RegEntry& e) { push(Register(e)); }

 private:
  static constexpr uint32_t kShort = 256;
  using Big = Chunked<Register, kShort>;
  // The count and room, then the registers.
  struct Small {
    uint32_t size;
    uint32_t cap;
    Register* regs() { return reinterpret_cast<Register*>(this + 1); }
  };
  static_assert(sizeof(Small) % alignof(Register) == 0);
  static constexpr uintptr_t kBigTag = 1;

  Big* big() const { return p_ & kBigTag ? reinterpret_cast<Big*>(p_ & ~kBigTag) : nullptr; }
  Small* small() const { return p_ & kBigTag ? nullptr : reinterpret_cast<Small*>(p_); }

  static Small* make_small(uint32_t cap) {
    void* raw = ::operator new(sizeof(Small) + cap * sizeof(Register));
    return new (raw) Small{0, cap};
  }
  static void free_small(Small* s) {
    for (uint32_t i = 0; i < s->size; ++i) s->regs()[i].~Register();
    ::operator delete(s);
  }

  void push(Register r) {
    if (Big* b = big()) {
      b->push_back(std::move(r));
      return;
    }
    Small* s = small();
    if (!s || s->size == s->cap) s = grow(s);
    if (!s) {
      big()->push_back(std::move(r));
      return;
    }
    new (&s->regs()[s->size++]) Register(std::move(r));
  }

  // Room for one more: a small array twice the size, or the chunks (nullptr then).
  Small* grow(Small* s) {
    if (s && s->cap == kShort) {
      auto b = std::make_unique<Big>();
      for (uint32_t i = 0; i < s->size; ++i) b->push_back(std::move(s->regs()[i]));
      free_small(s);
      p_ = reinterpret_cast<uintptr_t>(b.release()) | kBigTag;
      return nullptr;
    }
    Small* to = make_small(s ? s->cap * 2 : 1);
    if (s) {
      for (uint32_t i = 0; i < s->size; ++i) new (&to->regs()[i]) Register(std::move(s->regs()[i]));
      to->size = s->size;
      free_small(s);
    }
    p_ = reinterpret_cast<uintptr_t>(to);
    return to;
  }

  void release() {
    if (Big* b = big()) {
      delete b;
    } else if (Small* s = small()) {
      free_small(s);
    }
    p_ = 0;
  }

  uintptr_t p_ = 0;  // a Small*, or a Big* | kBigTag
};

}  // namespace crdt
