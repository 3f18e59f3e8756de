/*
 * Passes events from one publisher to several waiting readers through a text backlog per stream,
 * with one mutex guarding the lists, flags and backlogs. open() puts a stream on both the live and
 * the fresh list; the loop collects it with take_new(), and its first send() marks it started.
 * From then on publish() appends to it and next() empties it.
 */
#include "tools/room/web/event_hub.h"

#include <algorithm>

#include "host/common/log.h"

namespace vorn_room::web {

std::shared_ptr<EventHub::Stream> EventHub::open() {
  auto stream = std::make_shared<Stream>();
  {
    std::lock_guard lock(mutex_);
    if (shut_ || streams_.size() >= limits_.max_streams) return nullptr;
    streams_.push_back(stream);
    fresh_.push_back(stream);
  }
  // Called after the lock is released: the mutex is not recursive, so a callback that called
  // take_new() under it would deadlock.
  if (wake_) wake_();
  return stream;
}

std::optional<std::string> EventHub::next(Stream& stream, std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  // All streams share one condition variable, hence notify_all elsewhere and this check of the
  // stream's own state. A timeout yields an empty string, not nullopt.
  ready_.wait_for(lock, wait, [&] { return stream.closed_ || !stream.backlog_.empty(); });
  if (stream.closed_) return std::nullopt;
  std::string out;
  out.swap(stream.backlog_);
  return out;
}

void EventHub::close(Stream& stream) {
  std::lock_guard lock(mutex_);
  stream.closed_ = true;
  std::erase_if(streams_, [&](const auto& s) { return s.get() == &stream; });
  std::erase_if(fresh_, [&](const auto& s) { return s.get() == &stream; });
  ready_.notify_all();
}

std::vector<std::shared_ptr<EventHub::Stream>> EventHub::take_new() {
  std::lock_guard lock(mutex_);
  return std::exchange(fresh_, {});
}

void EventHub::append(Stream& stream, const std::string& event) {
  if (stream.closed_) return;
  // Reaching the limit exactly is allowed: with 100 bytes, 60 + 40 is kept and 60 + 60 closes the
  // stream.
  if (stream.backlog_.size() + event.size() > limits_.max_backlog_bytes) {
    stream.closed_ = true;
    ++dropped_;
    std::erase_if(streams_, [&](const auto& s) { return s.get() == &stream; });
    vorn::log::warn("vorn_room::web", "closed an event stream that stopped reading",
                    {{"backlog_bytes", std::to_string(stream.backlog_.size())}});
    stream.backlog_.clear();
    return;
  }
  stream.backlog_ += event;
}

void EventHub::send(Stream& stream, const std::string& event) {
  std::lock_guard lock(mutex_);
  stream.started_ = true;
  append(stream, event);
  ready_.notify_all();
}

void EventHub::publish(const std::string& event) {
  std::lock_guard lock(mutex_);
  // append() may drop a stream from the list: walk a copy.
  auto streams = streams_;
  for (auto& s : streams) {
    if (s->started_) append(*s, event);
  }
  ready_.notify_all();
}

void EventHub::close_all() {
  std::lock_guard lock(mutex_);
  // Stays set, so every later open() returns null.
  shut_ = true;
  for (auto& s : streams_) s->closed_ = true;
  streams_.clear();
  fresh_.clear();
  ready_.notify_all();
}

size_t EventHub::open_streams() const {
  std::lock_guard lock(mutex_);
  return streams_.size();
}

size_t EventHub::dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

}  // namespace vorn_room::web
