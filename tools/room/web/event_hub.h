// The fan-out of page events to the pages that hold an event stream open.
//
// The room loop publishes; each stream's HTTP thread waits for its next events. The
// loop never waits on a page: every stream has a bounded backlog, and a stream whose
// backlog would pass it (a page that stopped reading) is closed and dropped, and the
// page starts over with a reset when it reconnects. The number of open streams is
// bounded too: a stream past it is refused. A new stream is first given its reset by
// the room loop (take_new()), so it sees every later event in order.
//
// Thread-safe: publish(), take_new() and close_all() from the room loop; open() and
// next() from HTTP threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vorn_room::web {

class EventHub {
 public:
  struct Limits {
    size_t max_streams = 8;
    size_t max_backlog_bytes = 32 * 1024 * 1024;
  };
  class Stream;

  // `wake` is called (from the opening thread) when a stream opens, so the room loop
  // can hand it its reset.
  EventHub(Limits limits, std::function<void()> wake) : limits_(limits), wake_(std::move(wake)) {}

  // A new stream, or null when max_streams are open.
  std::shared_ptr<Stream> open();
  // The events for `stream` that are ready, waiting up to `wait` for some; nullopt once
  // the stream is closed (dropped, or the hub shut down): end the response.
  std::optional<std::string> next(Stream& stream, std::chrono::milliseconds wait);
  // Ends `stream` (its page went away).
  void close(Stream& stream);

  // Streams opened since the last call; the loop sends each its reset with send().
  std::vector<std::shared_ptr<Stream>> take_new();
  void send(Stream& stream, const std::string& event);
  // To every stream that has had its reset.
  void publish(const std::string& event);
  void close_all();

  size_t open_streams() const;
  // Streams dropped for falling behind (tests, logs).
  size_t dropped() const;

 private:
  void append(Stream& stream, const std::string& event);  // holds mutex_

  const Limits limits_;
  std::function<void()> wake_;
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<std::shared_ptr<Stream>> streams_;
  std::vector<std::shared_ptr<Stream>> fresh_;
  size_t dropped_ = 0;
  bool shut_ = false;
};

class EventHub::Stream {
 private:
  friend class EventHub;
  std::string backlog_;
  bool closed_ = false;
  bool started_ = false;
};

}  // namespace vorn_room::web
