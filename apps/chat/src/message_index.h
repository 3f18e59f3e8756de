// An index of a chat document's message lists: the ids of each channel's
// messages and how many of them have no parent. Reading every message of a large
// chat to learn whether an id is taken costs milliseconds; the index answers from
// a hash table.
//
// The index lives in the document's derived-data slot and is brought up to date on
// each use from the edits made since (only the channel lists those edits touch are
// read again), so it always answers for the document as it is now, staged writes
// included. A slot that holds another reader's data is left alone and the answer
// is computed afresh. Not thread-safe: like the document, use it from one thread.
#pragma once

#include <cstddef>
#include <string_view>

#include "host/crdt/document.h"

namespace chat {

// True when some channel's message list holds a message with this id.
bool indexed_id_taken(const crdt::Document& doc, std::string_view id);

// How many of the channel's messages have no parent.
size_t indexed_root_count(const crdt::Document& doc, std::string_view channel);

}  // namespace chat
