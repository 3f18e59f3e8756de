// A growable array in fixed-size chunks: growing never copies or reallocates what is
// already stored, so a long history grows without the doubling (and the freed halves)
// of one contiguous buffer.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace crdt {

template <class T, size_t kChunk = 2048>
class Chunked {
 public:
  Chunked() = default;
  Chunked(const Chunked& o) { *this = o; }
  Chunked& operator=(const Chunked& o) {
    if (this == &o) return *this;
    chunks_.clear();
    size_ = 0;
    for (size_t i = 0; i < o.size_; ++i) push_back(o[i]);
    return *this;
  }
  Chunked(Chunked&&) noexcept = default;
  Chunked& operator=(Chunked&&) noexcept = default;

  size_t size() const { return size_; }
  T& operator[](size_t i) { return (*chunks_[i / kChunk])[i % kChunk]; }
  const T& operator[](size_t i) const { return (*chunks_[i / kChunk])[i % kChunk]; }
  T& back() { return (*this)[size_ - 1]; }
  const T& back() const { return (*this)[size_ - 1]; }
  void push_back(const T& v) { emplace_back() = v; }
  void push_back(T&& v) { emplace_back() = std::move(v); }
  // A fresh element at the end (a slot left by truncate is reset first).
  T& emplace_back() {
    // Each slot is assigned when used: no need to zero a new chunk first.
    if (size_ == chunks_.size() * kChunk)
      chunks_.push_back(std::make_unique_for_overwrite<Chunk>());
    T& slot = (*this)[size_++];
    slot = T();
    return slot;
  }
  void clear() {
    chunks_.clear();
    size_ = 0;
  }
  // Shrinks to n elements (n <= size()).
  void truncate(size_t n) {
    size_ = n;
    chunks_.resize((n + kChunk - 1) / kChunk);
  }

 private:
  using Chunk = std::array<T, kChunk>;
  std::vector<std::unique_ptr<Chunk>> chunks_;
  size_t size_ = 0;
};

}  // namespace crdt
