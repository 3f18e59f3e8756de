// A person's edits from the room page: the requests the page sends, read strictly,
// and their application to the word-processor document as changes of the page's
// participant.
//
// The page posts one JSON object per request:
//   {"op": "splice", "block": ID, "at": N, "delete": N, "text": TEXT}
//   {"op": "split",  "block": ID, "at": N}      Enter: the tail moves into a new paragraph
//                                               (a list item's into a new item; an empty
//                                               list item becomes a paragraph)
//   {"op": "join",   "block": ID}               Backspace at the start: ID joins the block before
//   {"op": "caret",  "block": ID, "at": N [, "to": M]}   where the person's caret or selection is
// and, to POST /undo, {"run": RUN ID} (an id of the run list, room_board.h).
// Offsets count Unicode scalar values. Text goes only into Body paragraphs, headings,
// list items and table cells. Anything else is refused with one sentence and writes
// nothing: the request is read whole and checked against the current document before
// the first write.
//
// An applied edit is one committed change under the document's actor, stamped with the
// wall clock, whose inserted text carries the "author" mark of the participant's name:
// the history and author marks of a person's typing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "host/common/clock.h"
#include "host/common/error.h"
#include "host/crdt/document.h"
#include "host/folio/model.h"

namespace vorn_room::web {

// Bounds of one request: the body, and the text one splice may insert.
inline constexpr size_t kMaxRequestBytes = 64 * 1024;
inline constexpr size_t kMaxSpliceChars = 16 * 1024;

struct SpliceEdit {
  std::string block;
  uint64_t at = 0;
  uint64_t del = 0;
  std::string text;
};
struct SplitEdit {
  std::string block;
  uint64_t at = 0;
};
struct JoinEdit {
  std::string block;
};
struct CaretMove {
  std::string block;
  uint64_t at = 0;
  std::optional<uint64_t> to;  // a selection from `at` to `to`
};
using PageRequest = std::variant<SpliceEdit, SplitEdit, JoinEdit, CaretMove>;

// Reads one request body; the error is the refusal to show.
vorn::Result<PageRequest> parse_page_request(std::string_view body);

// "Undo this run": the run's id, as the run list shows it.
struct UndoRequest {
  std::string run;
};
vorn::Result<UndoRequest> parse_undo_request(std::string_view body);

// What an applied edit tells the page: the block and offset where the caret goes.
struct EditResult {
  std::string block;
  uint64_t at = 0;
  bool changed = false;  // false: the edit was valid and changed nothing
};

// Applies an edit (not a caret move) and commits it; the error is the refusal, and
// then nothing was written. `author` names the "author" marks.
vorn::Result<EditResult> apply_page_edit(crdt::Document& doc, folio::model::Model& model,
                                         const PageRequest& request, std::string_view author,
                                         const vorn::Clock& clock);

// Checks a caret move against the document: its block exists and its offsets are in it.
vorn::Status check_caret(const crdt::Document& doc, folio::model::Model& model,
                         const CaretMove& caret);

}  // namespace vorn_room::web
