// Framing of room messages on a byte stream: the standard Cap'n Proto stream framing
// (segment count, segment sizes, padding, segments).
//
// FrameReader is fed the bytes as they arrive and hands out complete frames; partial
// frames stay buffered. It checks the segment table before buffering a frame's body,
// so a peer cannot make it allocate more than kMaxFrameBytes per frame. After an
// error the reader is poisoned: the stream cannot be resynchronised.
//
// A reader made to skip oversized frames instead discards a well-framed frame over the
// limit as its bytes arrive (nothing of it is buffered) and then reports it as a Frame
// with `oversized_bytes` set; the stream stays in step. Only a broken segment table
// is then an error.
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
  // Non-zero: a frame of this many bytes was over the limit and skipped; `words` is empty.
  size_t oversized_bytes = 0;
  size_t byte_size() const { return words.size() * sizeof(uint64_t); }
};

class FrameReader {
 public:
  enum class Oversized { kFail, kSkip };
  explicit FrameReader(size_t max_frame_bytes = kMaxFrameBytes,
                       Oversized oversized = Oversized::kFail)
      : max_frame_bytes_(max_frame_bytes), oversized_(oversized) {}

  void append(const uint8_t* data, size_t size);
  // The next complete frame, nullopt when more bytes are needed, or an error for a
  // frame that breaks the limits.
  vorn::Result<std::optional<Frame>> next();
  // Bytes received but not yet handed out as frames.
  size_t buffered() const { return buffer_.size() - start_; }

 private:
  // Total frame size in bytes once the segment table is complete; 0 while incomplete.
  // Over the limit: an error, or with kSkip the size (the caller compares).
  vorn::Result<size_t> frame_size() const;
  // Drops up to `skip_left_` buffered bytes of a frame being skipped.
  void discard_skipped();

  size_t max_frame_bytes_;
  Oversized oversized_;
  size_t skipping_ = 0;   // size of the frame being skipped, 0 when none
  size_t skip_left_ = 0;  // its bytes not yet received
  std::vector<uint8_t> buffer_;
  size_t start_ = 0;
  std::optional<vorn::Error> failed_;
};

}  // namespace vorn_wire
