// What the room page shows beside the document: where each participant's caret or
// selection is, the activity records as they arrived, and the document's run history.
//
// RoomBoard does no I/O: presence messages go in, page messages (JSON texts) come out.
//   carets    {"carets": [{"name", "block", "at", "to"}]}   every placed caret, by name
//   activity  {"entry": {"name", "action", "label", "app", "state", "code", "text", "at"}}
//   runs      {"runs": [{"run", "instruction", "assigned_by", "by", "summary", "undoes",
//                        "undone", "steps": [{"description", "resource", "app", "entry"}]}]}
//             "run" is the id undo_run takes; "undoes" the id of the run an undo took
//             back (or null); "undone" whether a later undo, still in force, took it back.
// Names and texts are data for text nodes. The activity log keeps the newest
// kMaxActivity entries and the caret table kMaxCarets names, so a flood of presence
// messages cannot grow either. Single-threaded.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>

#include "host/crdt/document.h"
#include "host/wire/messages.h"

namespace vorn_room::web {

class RoomBoard {
 public:
  static constexpr size_t kMaxActivity = 200;
  static constexpr size_t kMaxCarets = 256;

  // A presence message from the room (or this participant's own); the page message it
  // makes, if any. `wall_ms` stamps activity entries.
  std::optional<std::string> on_presence(const vorn_wire::Presence& presence, int64_t wall_ms);

  // The run list message when the document's runs differ from the last one shown.
  std::optional<std::string> on_document(const crdt::Document& doc);

  std::string carets_json() const;    // the carets message
  std::string activity_json() const;  // {"entries": [...]}, oldest first
  std::string runs_json() const { return runs_json_; }

 private:
  struct Place {
    std::string block;
    uint64_t at = 0;
    std::optional<uint64_t> to;
  };
  std::map<std::string, Place> carets_;
  std::deque<std::string> activity_;  // entry JSON texts
  std::string runs_json_ = "{\"runs\":[]}";
};

}  // namespace vorn_room::web
