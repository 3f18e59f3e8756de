/*
 * Passes work from waiting threads to one loop through a bounded queue and an eventfd. submit()
 * queues a Pending, wakes the loop and sleeps on that Pending's own condition variable; the loop
 * collects work with take() and releases the sleeper with answer(). The queue's mutex and a
 * Pending's mutex are never held together.
 */
#include "tools/room/web/request_channel.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace vorn_room::web {

// Kept on the heap so that the channel can be moved, which a mutex can't be.
struct RequestChannel::Shared {
  std::mutex mutex;
  std::deque<std::shared_ptr<Pending>> queue;
  size_t max_queued = 0;
  bool closed = false;
};

namespace {

// `why` goes into the JSON unescaped, so it must hold no quotes or backslashes.
PageAnswer busy(std::string_view why) {
  return {503, std::string("{\"error\":\"") + std::string(why) + "\"}"};
}

}  // namespace

RequestChannel::RequestChannel(vorn::UniqueFd wake, size_t max_queued)
    : wake_(std::move(wake)), shared_(std::make_unique<Shared>()) {
  shared_->max_queued = max_queued;
}

RequestChannel::RequestChannel(RequestChannel&&) noexcept = default;
RequestChannel::~RequestChannel() = default;

vorn::Result<RequestChannel> RequestChannel::create(size_t max_queued) {
  int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd < 0) return vorn::Error("eventfd: " + vorn::os_error_text(errno));
  return RequestChannel(vorn::UniqueFd(fd), max_queued);
}

void RequestChannel::wake() {
  uint64_t one = 1;
  // A full counter already wakes the loop.
  (void)!::write(wake_.get(), &one, sizeof one);
}

PageAnswer RequestChannel::submit(Work work, std::chrono::milliseconds wait) {
  // Shared with the queue, so the loop can still answer after this caller has timed out and left.
  auto pending = std::make_shared<Pending>();
  pending->work = std::move(work);
  {
    // Checking and queueing under one lock keeps a request from slipping in after close() has
    // emptied the queue.
    std::lock_guard lock(shared_->mutex);
    if (shared_->closed) return busy("the page is shutting down");
    if (shared_->queue.size() >= shared_->max_queued) {
      return busy("too many edits are waiting; try again");
    }
    shared_->queue.push_back(pending);
  }
  wake();
  std::unique_lock lock(pending->mutex);
  if (!pending->done.wait_for(lock, wait, [&] { return pending->answered; })) {
    // The loop may still apply it later; the page hears the outcome through its stream.
    return busy("the room did not answer in time");
  }
  return pending->answer;
}

std::vector<std::shared_ptr<RequestChannel::Pending>> RequestChannel::take() {
  // The counter is drained before the queue is read. A request arriving in between costs at most a
  // spare wake; in the reverse order its wake could be lost.
  uint64_t count = 0;
  (void)!::read(wake_.get(), &count, sizeof count);
  std::lock_guard lock(shared_->mutex);
  std::vector<std::shared_ptr<Pending>> out(shared_->queue.begin(), shared_->queue.end());
  shared_->queue.clear();
  return out;
}

void RequestChannel::answer(Pending& pending, PageAnswer answer) {
  std::lock_guard lock(pending.mutex);
  pending.answer = std::move(answer);
  pending.answered = true;
  pending.done.notify_all();
}

void RequestChannel::close() {
  std::deque<std::shared_ptr<Pending>> left;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->closed = true;
    left.swap(shared_->queue);
  }
  for (auto& p : left) answer(*p, busy("the page is shutting down"));
}

}  // namespace vorn_room::web
