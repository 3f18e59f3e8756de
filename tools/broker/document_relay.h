// Document traffic passes the broker without being copied out of its frame: an update
// or snapshot is read in place, and the mutation relayed for it is written straight
// into the one buffer that every receiver's queue shares. A 16 MiB update costs the
// broker its frame and one outgoing copy, not a decoded copy and an encoder's two more.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "host/common/error.h"
#include "host/wire/frame.h"
#include "host/wire/messages.h"

namespace vorn_broker {

// A DocumentUpdate or DocumentSnapshot as it stands in its frame.
struct DocumentFrame {
  bool snapshot = false;
  std::optional<vorn_wire::Route> target;
  std::span<const uint8_t> bytes;  // points into the frame
};

// The document message `frame` holds, read in place (valid while the frame is);
// nullopt for a frame of any other kind; an error for a malformed frame.
vorn::Result<std::optional<DocumentFrame>> read_document(const vorn_wire::Frame& frame);

// The frame of DocumentMutation{kind, route, bytes, sender} (one segment; it decodes as
// encode()'s frame of that message does), built in one allocation of its final size.
vorn_wire::Bytes encode_mutation(vorn_wire::MutationKind kind, const vorn_wire::Route& route,
                                 std::span<const uint8_t> bytes, const std::string& sender);

}  // namespace vorn_broker
