// `vorn-room undo --run ID`: takes back a whole run of the room's document as a
// participant of the room, and records the undo as a run of its own ("Undo — {the
// run's instruction}") that can be undone in turn.
//
// undo_run does no I/O: it works on the document as received and returns the update to
// send and the line to print (the room page's "Undo this run" calls it on the document it
// holds, page_session.h). undo_in_room asks the room for the document, waits for it,
// undoes and sends. A run that is unknown or already undone, and a run record naming
// changes the document does not hold, are errors that change nothing.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <string_view>

#include "host/common/clock.h"
#include "host/common/error.h"
#include "host/crdt/document.h"
#include "host/ui/collaboration.h"
#include "host/wire/messages.h"

namespace vorn_room {

struct UndoDone {
  std::string update;  // the changes to send to the room (incremental save)
  std::string line;    // "undid run {id} ("{instruction}")", naming what was left as it is
};

// Undoes run `run_id` (an id or place number, run_undo.h) of `doc`, whose app id is
// `app_id`, writing as `name` (the document's actor).
vorn::Result<UndoDone> undo_run(crdt::Document& doc, std::string_view run_id, std::string_view name,
                                std::string_view app_id, const vorn::Clock& clock);

// Asks the room for the document of `route`, waits up to `wait` for it, undoes run
// `run_id` and sends the change to the room. Returns the line to print.
vorn::Result<std::string> undo_in_room(vorn_ui::collaboration::CollaborationManager& mgr,
                                       const vorn_wire::Route& route, std::string_view run_id,
                                       std::string_view name, std::chrono::milliseconds wait,
                                       const std::atomic<bool>& stop, vorn::Clock& clock);

}  // namespace vorn_room
