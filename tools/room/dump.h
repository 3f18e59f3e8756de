// `vorn-room dump`: a saved document as text or JSON.
//
// Text: the Body as markdown, a "History:" section with one line per version
// ("{author} {time} {message}", oldest first) and a "Runs:" section with each
// run record and its steps. JSON: the same as one object with the members
// "markdown", "blocks" (each block's id, kind, text and attributes, in document
// order), "history" and "runs".
#pragma once

#include <string>

#include "host/common/error.h"
#include "host/crdt/document.h"

namespace vorn_room {

vorn::Result<std::string> dump_text(const crdt::Document& doc);
vorn::Result<std::string> dump_json(const crdt::Document& doc);

// Any document the room's applications share: a chat or a photo library in its
// fixture's shape (JSON either way), a word-processor document as dump_text or
// dump_json. The error says which documents it prints.
vorn::Result<std::string> dump_document(const crdt::Document& doc, bool json);

// "2026-12-13T10:00:00Z" for seconds since the epoch.
std::string format_time(int64_t seconds);

}  // namespace vorn_room
