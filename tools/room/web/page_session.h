// The participant behind the room page: it holds the word-processor document (hosted
// from a source, or asked of the room and followed), turns room traffic into page
// messages and a person's requests from the page into changes it sends to the room.
// The browser holds no replica; it shows what this participant sends it.
//
// PageSession does no I/O: room events and page requests go in; messages for the room
// and page events come out. A page event is one server-sent event text
// ("event: NAME\ndata: JSON\n\n"):
//   reset     {"me", "waiting", "items", "carets", "activity", "runs"}: the whole page
//   blocks    a PageView difference (page_view.h)
//   carets, activity, runs   RoomBoard messages (room_board.h)
// Single-threaded; the caller serialises room events and requests.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "host/common/clock.h"
#include "host/common/error.h"
#include "host/crdt/document.h"
#include "host/folio/model.h"
#include "host/ui/collaboration.h"
#include "tools/room/hosted_doc.h"
#include "tools/room/web/page_edit.h"
#include "tools/room/web/page_view.h"
#include "tools/room/web/room_board.h"

namespace vorn_room::web {

// What one step of the session produced.
struct SessionOutput {
  std::vector<Outgoing> room;
  std::vector<std::string> page;  // server-sent event texts, in order
};

// The answer to one page request: an HTTP status and a JSON body ({"ok": true, ...} or
// {"error": "one sentence"}).
struct PageAnswer {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
};

class PageSession {
 public:
  // Hosts the saved document `bytes` (it must have the word-processor schema), writing
  // as `name`.
  static vorn::Result<PageSession> hosting(std::string name, vorn_wire::Route route,
                                           std::string_view bytes, const vorn::Clock& clock);
  // Follows the room's document once a peer sends it.
  static PageSession following(std::string name, vorn_wire::Route route, const vorn::Clock& clock);

  PageSession(PageSession&&) = default;

  // On joining: a host announces its document; both ask the room for theirs.
  std::vector<Outgoing> on_join();
  // One batch of room events; the page hears of the changes once for the batch.
  void on_events(const std::vector<vorn_ui::collaboration::CollabEvent>& events,
                 SessionOutput& out);
  // A person's request from the page.
  PageAnswer on_request(const PageRequest& request, SessionOutput& out);
  // "Undo this run" from the page: undoes the run as this participant (undo_run.h),
  // sends the change to the room and answers {"ok": true, "result": the one sentence}.
  PageAnswer on_undo(const UndoRequest& request, SessionOutput& out);
  // Time passing: a follower without a document asks again every kRequestEvery.
  void tick(SessionOutput& out);

  // The reset event for a page that has just connected.
  std::string reset_event() const;
  bool has_document() const { return model_.has_value(); }
  const crdt::Document& doc() const { return doc_; }
  // Bytes of a blob in the document with its media type; nullopt when absent or not an image.
  std::optional<std::pair<std::string, std::string>> image(std::string_view hash) const;

  static constexpr std::chrono::milliseconds kRequestEvery{750};

 private:
  PageSession(std::string name, vorn_wire::Route route, crdt::Document doc,
              const vorn::Clock& clock, bool hosting);

  // Opens the model once the document has the schema; renders what changed. The
  // blocks event carries `arrived` (when the room's change arrived, wall-clock ms) as
  // its id, so a page can tell how long the change took to reach it.
  void refresh(SessionOutput& out, std::optional<int64_t> arrived = std::nullopt);
  void publish_caret(const CaretMove& caret, SessionOutput& out);

  std::string name_;
  vorn_wire::Route route_;
  crdt::Document doc_;
  std::optional<folio::model::Model> model_;
  const vorn::Clock* clock_;
  bool hosting_;
  PageView view_;
  RoomBoard board_;
  std::optional<CaretMove> caret_;  // this participant's last published caret
  vorn::Clock::Instant last_request_;
  std::optional<uint64_t> rendered_revision_;
};

// "[id: ID\n]event: NAME\ndata: JSON\n\n"
std::string sse_event(std::string_view name, std::string_view json,
                      std::optional<int64_t> id = std::nullopt);

}  // namespace vorn_room::web
