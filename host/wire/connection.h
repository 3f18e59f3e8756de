// A non-blocking stream connection that carries room frames.
//
// Reads are buffered: read_available() takes what the socket holds now and
// next_frame() hands out the complete frames. Writes are queued and flushed without
// blocking; the owner flushes again when the socket becomes writable. One Connection
// owns its descriptor and closes it on destruction. Not thread-safe.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "host/common/error.h"
#include "host/common/fd.h"
#include "host/wire/frame.h"
#include "host/wire/messages.h"

namespace vorn_wire {

// A stream socket connected to the Unix socket at `path`; the error names the cause.
vorn::Result<vorn::UniqueFd> connect_unix(const std::string& path);

class Connection {
 public:
  // Takes ownership of a connected stream socket and makes it non-blocking.
  static vorn::Result<Connection> adopt(
      vorn::UniqueFd fd, size_t max_frame_bytes = kMaxFrameBytes,
      FrameReader::Oversized oversized = FrameReader::Oversized::kFail);

  // A moved-from Connection is closed and has nothing queued.
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;

  int fd() const { return fd_.get(); }

  enum class ReadState { kOpen, kClosed };
  // Reads at most `max_bytes` of what is available now; kClosed once the peer has
  // closed its end (frames read before stay available).
  vorn::Result<ReadState> read_available(size_t max_bytes = 256 * 1024);
  // The next complete frame read so far; an error for a frame that breaks the limits.
  vorn::Result<std::optional<Frame>> next_frame() { return reader_.next(); }
  // Bytes of an incomplete frame still waiting for the rest.
  size_t buffered_input() const { return reader_.buffered(); }

  // Frames are shared so that one encoding can be queued on many connections.
  void queue(std::shared_ptr<const Bytes> frame) { queue(std::move(frame), {}); }
  void queue(Bytes frame) { queue(std::make_shared<const Bytes>(std::move(frame))); }
  // A frame whose content makes an earlier one of the same non-empty `key` redundant
  // (a sender's newer whole state): the same bytes as a frame of that key still
  // queued (being written included) are not queued again; other bytes take the place
  // of the frame of that key none of which is written yet, or are queued last. A
  // receiver that is slow to read holds at most two frames of one key.
  void queue(std::shared_ptr<const Bytes> frame, const std::string& key);
  // Writes what the socket accepts now; true when the queue is empty afterwards.
  vorn::Result<bool> flush();
  size_t pending_output() const { return pending_bytes_; }

 private:
  Connection(vorn::UniqueFd fd, FrameReader reader)
      : fd_(std::move(fd)), reader_(std::move(reader)) {}

  struct Queued {
    std::shared_ptr<const Bytes> frame;
    std::string key;
  };

  vorn::UniqueFd fd_;
  FrameReader reader_;
  std::deque<Queued> out_;
  size_t out_offset_ = 0;  // bytes of out_.front() already written
  size_t pending_bytes_ = 0;
};

}  // namespace vorn_wire
