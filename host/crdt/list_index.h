// Entries of a list found by content: open addressing over indices into the list (4 bytes
// a slot, up to three quarters full), so that each entry is stored once, in the list itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace crdt {

// `List` is indexed by uint32_t and its entries compare equal to a `Key`; `Key` is what
// lookups take (a view for strings), hashed with `Hash`.
template <typename List, typename Key, typename Hash = std::hash<Key>>
class ListIndex {
 public:
  // Indexes list[ix]; an entry equal to one already indexed is not added again.
  void insert(uint32_t ix, const List& list) {
    if ((size_ + 1) * 4 > slots_.size() * 3) grow(list);
    const Key key = list[ix];
    for (size_t i = slot(key);; i = next(i)) {
      if (slots_[i] == kEmpty) {
        slots_[i] = ix;
        ++size_;
        return;
      }
      if (list[slots_[i]] == key) return;
    }
  }

  std::optional<uint32_t> find(const Key& key, const List& list) const {
    if (slots_.empty()) return std::nullopt;
    for (size_t i = slot(key);; i = next(i)) {
      if (slots_[i] == kEmpty) return std::nullopt;
      if (list[slots_[i]] == key) return slots_[i];
    }
  }

  void clear() { *this = ListIndex(); }

 private:
  static constexpr uint32_t kEmpty = 0xffffffffu;

  size_t slot(const Key& key) const { return Hash()(key) & (slots_.size() - 1); }
  size_t next(size_t i) const { return (i + 1) & (slots_.size() - 1); }

  void grow(const List& list) {
    std::vector<uint32_t> old = std::move(slots_);
    slots_.assign(old.empty() ? 16 : old.size() * 2, kEmpty);
    size_ = 0;
    for (uint32_t ix : old) {
      if (ix != kEmpty) insert(ix, list);
    }
  }

  std::vector<uint32_t> slots_;
  size_t size_ = 0;
};

}  // namespace crdt
