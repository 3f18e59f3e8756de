#include "host/wire/frame.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace vorn_wire {
namespace {

// Buffer room kept between frames.
constexpr size_t kKeptCapacity = 1024 * 1024;

uint32_t read_le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

void FrameReader::append(const uint8_t* data, size_t size) {
  if (failed_) return;
  if (skip_left_ > 0 && buffered() == 0) {
    const size_t skipped = std::min(skip_left_, size);
    skip_left_ -= skipped;
    data += skipped;
    size -= skipped;
  }
  // Compact before growing so a long-lived stream does not accumulate consumed bytes.
  if (start_ > 0 && (start_ == buffer_.size() || start_ >= 64 * 1024)) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
  }
  // Room for the whole frame at once when its size is known: grown by doubling, the
  // buffer of a large frame could take nearly twice its size.
  if (skip_left_ == 0) {
    auto frame = frame_size();
    if (frame.ok() && *frame <= max_frame_bytes_ && start_ + *frame > buffer_.capacity()) {
      buffer_.reserve(start_ + *frame);
    }
  }
  buffer_.insert(buffer_.end(), data, data + size);
}

vorn::Result<size_t> FrameReader::frame_size() const {
  const size_t available = buffer_.size() - start_;
  const uint8_t* p = buffer_.data() + start_;
  if (available < 4) return size_t{0};
  const uint64_t segments = uint64_t(read_le32(p)) + 1;
  if (segments > kMaxSegments) {
    return vorn::Error("frame has " + std::to_string(segments) + " segments, more than " +
                       std::to_string(kMaxSegments));
  }
  const size_t table = (4 + 4 * segments + 7) / 8 * 8;
  if (available < 4 + 4 * segments) return size_t{0};
  uint64_t total = table;
  for (uint64_t i = 0; i < segments; ++i) total += uint64_t(read_le32(p + 4 + 4 * i)) * 8;
  // At most 512 segments of 2^32 words each: no overflow in 64 bits.
  if (total > max_frame_bytes_ && oversized_ == Oversized::kFail) {
    return vorn::Error("a frame of " + std::to_string(total) + " bytes exceeds the limit of " +
                       std::to_string(max_frame_bytes_) + " bytes");
  }
  return static_cast<size_t>(total);
}

void FrameReader::discard_skipped() {
  const size_t skipped = std::min(skip_left_, buffered());
  start_ += skipped;
  skip_left_ -= skipped;
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  }
}

vorn::Result<std::optional<Frame>> FrameReader::next() {
  if (failed_) return *failed_;
  if (skipping_ > 0) {
    discard_skipped();
    if (skip_left_ > 0) return std::optional<Frame>();
    Frame skipped;
    skipped.oversized_bytes = std::exchange(skipping_, 0);
    return std::optional<Frame>(std::move(skipped));
  }
  auto size = frame_size();
  if (!size.ok()) {
    failed_ = size.error();
    buffer_.clear();
    start_ = 0;
    return *failed_;
  }
  if (*size > max_frame_bytes_) {
    skipping_ = skip_left_ = *size;
    return next();
  }
  if (*size == 0 || buffered() < *size) return std::optional<Frame>();
  Frame frame;
  frame.words.resize(*size / 8);
  std::memcpy(frame.words.data(), buffer_.data() + start_, *size);
  start_ += *size;
  if (start_ == buffer_.size()) {
    // The room of a large frame is given back rather than kept for the small ones
    // that usually follow.
    buffer_.clear();
    if (buffer_.capacity() > kKeptCapacity) buffer_.shrink_to_fit();
    start_ = 0;
  }
  return std::optional<Frame>(std::move(frame));
}

}  // namespace vorn_wire
