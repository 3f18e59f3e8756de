// Framing of room messages on a byte stream: the standard Cap'n Proto stream framing
// (segment count, segment sizes, padding, segments).
//
// FrameReader is fed the bytes as they arrive and hands out complete frames; partial
// frames stay buffered. It checks the segment table before buffering a frame's body,
// so a peer cannot make it allocate more than kMaxFrameBytes per frame. After an
// error the reader is poisoned: the stream cannot be resynchronised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "host/common/error.h"

namespace vorn_wire {

inline constexpr size_t kMaxFrameBytes = 16 * 1024 * 1024;
inline constexpr uint32_t kMaxSegments = 512;

// One complete frame, 8-byte aligned, segment table included.
struct Frame {
  std::vector<uint64_t> words;
  size_t byte_size() const { return words.size() * sizeof(uint64_t); }
};

class FrameReader {
 public:
  explicit FrameReader(size_t max_frame_bytes = kMaxFrameBytes)
      : max_frame_bytes_(max_frame_bytes) {}

  void append(const uint8_t* data, size_t size);
  // The next complete frame, nullopt when more bytes are needed, or an error for a
  // frame that breaks the limits.
  vorn::Result<std::optional<Frame>> next();
  // Bytes received but not yet handed out as frames.
  size_t buffered() const { return buffer_.size() - start_; }

 private:
  // Total frame size in bytes once the segment table is complete; 0 while incomplete.
  vorn::Result<size_t> frame_size() const;

  size_t max_frame_bytes_;
  std::vector<uint8_t> buffer_;
  size_t start_ = 0;
  std::optional<vorn::Error> failed_;
};

}  // namespace vorn_wire
