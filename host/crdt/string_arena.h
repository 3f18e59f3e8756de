// Strings added once and never changed, stored back to back in blocks of their own: no
// allocation or header per string, and a view stays valid while the arena lives (blocks
// never move). What the store interns map keys in: a structured document's keys are mostly
// ids of 30 to 70 bytes, one per object, which as std::string cost twice their length.
#pragma once

#include <algorithm>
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
    views_.clear();
    left_ = 0;
    views_.reserve(o.views_.size());
    for (std::string_view s : o.views_) push_back(s);
    return *this;
  }
  StringArena(StringArena&&) noexcept = default;
  StringArena& operator=(StringArena&&) noexcept = default;

  size_t size() const { return views_.size(); }
  bool empty() const { return views_.empty(); }
  std::string_view operator[](size_t i) const { return views_[i]; }

  void push_back(std::string_view s) {
    if (s.size() > left_) {
      // A string longer than a block gets a block of its own size.
      const size_t size = std::max(kBlock, s.size());
      blocks_.push_back(std::make_unique<char[]>(size));
      next_ = blocks_.back().get();
      left_ = size;
    }
    if (!s.empty()) std::memcpy(next_, s.data(), s.size());
    views_.emplace_back(next_, s.size());
    next_ += s.size();
    left_ -= s.size();
  }

 private:
  static constexpr size_t kBlock = 16 * 1024;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* next_ = nullptr;
  size_t left_ = 0;
  std::vector<std::string_view> views_;
};

}  // namespace crdt
