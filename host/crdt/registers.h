// Multi-value registers and the per-object key -> register maps, kept small: most
// registers hold one value and most maps a few keys, while a structured document has
// tens of thousands of both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

namespace crdt {

// One value of a multi-value register: a scalar (the document's values[value]) or an
// object (obj; kNoObj for a scalar).
struct RegEntry {
  uint64_t id;
  uint32_t value;
  uint32_t obj;
};

// Winner first, then by descending id. One entry is held inline; concurrent values (rare)
// go to a heap array sized exactly.
class Register {
 public:
  Register() : one_{} {}
  explicit Register(const RegEntry& e) : one_(e), n_(1) {}
  Register(const Register& o);
  Register& operator=(const Register& o);
  Register(Register&& o) noexcept;
  Register& operator=(Register&& o) noexcept;
  ~Register() { release(); }

  bool empty() const { return n_ == 0; }
  size_t size() const { return n_; }
  const RegEntry* begin() const { return n_ > 1 ? many_ : &one_; }
  const RegEntry* end() const { return begin() + n_; }
  const RegEntry& front() const { return *begin(); }
  const RegEntry& operator[](size_t i) const { return begin()[i]; }

  // Removes the entries whose ids are in pred[0..npred), then adds `add` (unless an entry
  // with its id is there) before the first entry it does not order after.
  template <class After>
  void update(const uint64_t* pred, uint32_t npred, const std::optional<RegEntry>& add,
              After after);

  // The map key this register sits under (maps only).
  uint32_t key() const { return key_; }
  void set_key(uint32_t k) { key_ = k; }

 private:
  void release();
  void take(Register& o);  // o's entries, leaving o empty (this holds none)
  void assign(const RegEntry* from, uint32_t n);

  union {
    RegEntry one_;
    RegEntry* many_;
  };
  uint32_t n_ = 0;
  uint32_t key_ = 0;
};

// The registers of a map object by key: a flat array in insertion order, with a hash index
// over it once it grows past a few keys. Keys are never removed (a deleted key keeps its
// empty register). The array is held by pointer and 32-bit counts rather than a vector:
// every map object carries one, and a document holds tens of thousands.
class KeyRegisters {
 public:
  KeyRegisters() = default;
  KeyRegisters(const KeyRegisters& o);
  KeyRegisters& operator=(const KeyRegisters& o);
  KeyRegisters(KeyRegisters&& o) noexcept;
  KeyRegisters& operator=(KeyRegisters&& o) noexcept;
  ~KeyRegisters() { release(); }

  const Register* find(uint32_t key) const;
  // The register of `key`, added empty when absent.
  Register& get(uint32_t key);
  const Register* begin() const { return regs_; }
  const Register* end() const { return regs_ + size_; }

 private:
  static constexpr size_t kScanMax = 8;
  static constexpr uint32_t kEmpty = 0xffffffffu;
  void index(uint32_t at);
  void reindex();
  // Moves the registers into an array of `cap` (>= size_).
  void reallocate(uint32_t cap);
  void release();

  Register* regs_ = nullptr;
  uint32_t size_ = 0;
  uint32_t cap_ = 0;
  std::unique_ptr<std::vector<uint32_t>> index_;  // positions in regs_, open addressing
};

template <class After>
void Register::update(const uint64_t* pred, uint32_t npred, const std::optional<RegEntry>& add,
                      After after) {
  RegEntry small[4];
  std::vector<RegEntry> big;
  RegEntry* buf = small;
  if (n_ + 1 > std::size(small)) {
    big.resize(n_ + 1);
    buf = big.data();
  }
  uint32_t m = 0;
  for (const RegEntry& e : *this) {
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
