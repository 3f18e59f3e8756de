// Work for the room loop, which alone touches the document, handed over from HTTP
// threads (a page's edit, an image read), and its answer handed back.
//
// submit() queues a request and waits for its answer; the queue is bounded, and a
// request past the bound, or one not answered within its wait, is refused at once
// (a flood of requests gets one refusal each and the loop keeps its pace). The loop
// is woken through an eventfd that it polls beside the room's socket.
//
// Thread-safe: submit() from any thread; take(), answer() and close() from the loop.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "host/common/error.h"
#include "host/common/fd.h"
#include "tools/room/web/page_session.h"

namespace vorn_room::web {

class RequestChannel {
 public:
  struct Pending;

  static vorn::Result<RequestChannel> create(size_t max_queued);
  RequestChannel(RequestChannel&&) noexcept;
  ~RequestChannel();

  // Runs `work` on the loop's session (what it produces goes out with `out`) and
  // returns its answer.
  using Work = std::function<PageAnswer(PageSession& session, SessionOutput& out)>;
  PageAnswer submit(Work work, std::chrono::milliseconds wait);

  // The loop's side: the fd to poll, the queued work, and its answers.
  int wake_fd() const { return wake_.get(); }
  // Also wakes the loop for other reasons (a new event stream).
  void wake();
  std::vector<std::shared_ptr<Pending>> take();
  static void answer(Pending& pending, PageAnswer answer);
  // Refuses everything queued and every later request.
  void close();

 private:
  struct Shared;
  RequestChannel(vorn::UniqueFd wake, size_t max_queued);

  vorn::UniqueFd wake_;
  std::unique_ptr<Shared> shared_;
};

struct RequestChannel::Pending {
  Work work;
  std::mutex mutex;
  std::condition_variable done;
  bool answered = false;
  PageAnswer answer;
};

}  // namespace vorn_room::web
