// The chat fixture of `vorn-room host --chat`: a JSON file that seeds a chat
// document, and the same shape read back from a document.
//
//   {"workspaces": [{"id", "name", "glyph", "color_idx", "order"}],
//    "users": [{"id", "name", "initials", "color_idx", "status", "agent"}],
//    "categories": [{"id", "workspace", "name", "order", "collapsed"}],
//    "channels": [{"id", "workspace", "category", "name", "topic", "kind", "order",
//                  "archived"}],
//    "messages": {"CHANNEL": [{"id", "author", "ts", "text", "parent"}]}}
//
// Every member but "id" may be left out (empty text, 0, false); members that name
// no field are ignored, and one of the wrong type is an error naming it. Read
// back, each message also carries "edited", "reactions", "mentions", "history",
// "pinned", "attachment", "reference" and "work".
#pragma once

#include <string_view>

#include "host/actions/json.h"
#include "host/common/error.h"
#include "host/crdt/document.h"

namespace vorn_room {

// Writes the fixture into `doc` (root "seeded" true, message texts as text
// objects), staged in its open transaction.
vorn::Status seed_chat(crdt::Document& doc, std::string_view fixture_json);

// The document read through the chat readers, in the fixture's shape.
vorn_actions::Json chat_fixture_json(const crdt::Document& doc);

}  // namespace vorn_room
