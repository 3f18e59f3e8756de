// The validity rules a new message must meet before it is written. A message that
// fails them is not an error: the action changes nothing.
#pragma once

#include <string_view>

#include "apps/chat/src/action.h"
#include "host/crdt/document.h"

namespace chat {

inline constexpr size_t kMaxMessageIdBytes = 128;
inline constexpr size_t kMaxMessageTextBytes = 65'536;
inline constexpr size_t kMaxAttachmentNameBytes = 255;
inline constexpr int64_t kMaxMediaSide = 16'384;
inline constexpr int64_t kMaxAttachmentBytes = 33'554'432;

// The name has 1 to 255 bytes and no control character (U+0000-U+001F,
// U+007F-U+009F); the blob is 64 hex digits of either case; an image is 1 to
// 16,384 wide and high; a video has 1 to 33,554,432 bytes and sides of at most
// 16,384; a file has 1 to 33,554,432 bytes.
bool attachment_ok(const Attachment& attachment);

// 1 to 128 bytes, all ASCII letters, digits, "-" or "_".
bool message_id_ok(std::string_view id);

// Every rule of a new message against the document: the channel exists, the id
// is well formed and used by no message of any channel, the text has at most
// 65,536 bytes, an attachment passes its check, and a parent that exists in the
// channel is not itself a reply.
bool send_message_ok(const crdt::Document& doc, const SendMessage& message);

}  // namespace chat
