// Block ids to the cache's slots (internal to folio): an open-addressing table that
// keeps no copy of the ids. The owner reads a slot's id from its listing, so an
// entry costs a few bytes instead of a hash node and a copy of the id.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace folio::model::detail {

class SlotTable {
 public:
  // The slot whose id is `id`. `id_of(slot)` gives a slot's id, or nullopt when the
  // slot has none to compare now.
  template <class IdOf>
  std::optional<uint32_t> find(std::string_view id, IdOf&& id_of) const {
    if (table_.empty()) return std::nullopt;
    const uint32_t hash = hash_of(id);
    for (size_t at = home(hash); table_[at] != kEmpty; at = next(at)) {
      const uint32_t slot = table_[at] - 1;
      if (table_[at] == kErased || hash_of_slot_[slot] != hash) continue;
      const std::optional<std::string_view> listed = id_of(slot);
      if (listed && *listed == id) return slot;
    }
    return std::nullopt;
  }

  // Enters `slot` for `id`, which must not be entered yet.
  void insert(std::string_view id, uint32_t slot) {
    if (hash_of_slot_.size() <= slot) {
      if (hash_of_slot_.capacity() <= slot) hash_of_slot_.reserve(with_room(slot + 1));
      hash_of_slot_.resize(slot + 1);
    }
    hash_of_slot_[slot] = hash_of(id);
    // Grown one at a time, the table is left half full: room for many more.
    if (full_with(used_ + 1)) rehash(2 * (live_ + 1));
    place(slot);
    ++live_;
  }

  // Takes `slot` out; false when it was not entered.
  bool erase(uint32_t slot) {
    if (table_.empty() || slot >= hash_of_slot_.size()) return false;
    for (size_t at = home(hash_of_slot_[slot]); table_[at] != kEmpty; at = next(at)) {
      if (table_[at] != slot + 1) continue;
      table_[at] = kErased;
      --live_;
      return true;
    }
    return false;
  }

  // Room for `n` entries (slots below `n`) without growing; a known count is given a
  // table two thirds full.
  void reserve(size_t n) {
    if (full_with(n)) rehash(n + n / 2);
    if (hash_of_slot_.capacity() < n) hash_of_slot_.reserve(n);
  }
  void clear() {
    table_.clear();
    hash_of_slot_.clear();
    used_ = live_ = 0;
  }
  size_t size() const { return live_; }

 private:
  static constexpr uint32_t kEmpty = 0;  // entries are slot + 1
  static constexpr uint32_t kErased = UINT32_MAX;

  static uint32_t hash_of(std::string_view id) {
    const size_t h = std::hash<std::string_view>{}(id);
    return static_cast<uint32_t>(h ^ (h >> 32));
  }
  static size_t with_room(size_t n) { return n + n / 32 + 16; }

  // Past three quarters full (erased entries included) probes grow long.
  bool full_with(size_t entries) const { return entries * 4 > table_.size() * 3; }
  // The hash scaled onto the table: any table size works, not only powers of two.
  size_t home(uint32_t hash) const {
    return static_cast<size_t>((static_cast<uint64_t>(hash) * table_.size()) >> 32);
  }
  size_t next(size_t at) const { return at + 1 == table_.size() ? 0 : at + 1; }

  void place(uint32_t slot) {
    size_t at = home(hash_of_slot_[slot]);
    while (table_[at] != kEmpty && table_[at] != kErased) at = next(at);
    if (table_[at] == kEmpty) ++used_;
    table_[at] = slot + 1;
  }

  // A table of `size` entries (at least 16) holding the live ones; erased entries are dropped.
  void rehash(size_t size) {
    std::vector<uint32_t> old = std::move(table_);
    table_.assign(std::max<size_t>(size, 16), kEmpty);
    used_ = 0;
    for (uint32_t entry : old) {
      if (entry != kEmpty && entry != kErased) place(entry - 1);
    }
  }

  std::vector<uint32_t> table_;         // slot + 1, kEmpty or kErased
  std::vector<uint32_t> hash_of_slot_;  // the hash of each entered slot's id
  size_t used_ = 0;                     // entries not kEmpty
  size_t live_ = 0;                     // entries naming a slot
};

}  // namespace folio::model::detail
