// Encoding of room messages to frames and decoding of frames to messages.
//
// decode() treats the frame as hostile: any malformed content is an Error, never an
// exception or a crash. A well-formed frame of a kind this build does not know decodes
// to UnknownMessage.
#pragma once

#include "host/common/error.h"
#include "host/wire/frame.h"
#include "host/wire/messages.h"

namespace vorn_wire {

// Elements of one list in a message (published actions, output resources); a longer
// list makes the frame malformed.
inline constexpr size_t kMaxListElements = 10'000;

// One complete frame, ready to write to the stream.
Bytes encode(const Message& message);

vorn::Result<Message> decode(const Frame& frame);

}  // namespace vorn_wire
