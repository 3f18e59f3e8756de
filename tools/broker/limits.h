// Every resource a participant can make the broker hold, and its bound. A participant
// that would pass one of these is refused (with a reason where the protocol has a way
// to say so) or dropped; nobody else in the room notices. The time limits are the
// defaults of ServerOptions, measured on the server's injected clock.
//
// Worst case held for input and output, all participants together: the input budget
// plus, per reader, its pending-output bound (frames sent to many readers are shared,
// so a room's broadcast is held once, not once per reader).
#pragma once

#include <chrono>
#include <cstddef>

#include "host/wire/frame.h"

namespace vorn_broker::limits {

// ---- Connections
// Participants served at once; beyond it a connection is accepted and closed at once,
// with one WARN per burst of refusals.
inline constexpr size_t kMaxConnections = 1000;
// A connection that has not said hello by then is dropped.
inline constexpr std::chrono::milliseconds kHelloTimeout{5'000};
// When the process runs out of descriptors, accepting pauses this long instead of
// retrying on every wake-up.
inline constexpr std::chrono::milliseconds kAcceptPause{250};

// ---- Input
// One frame, as it arrives and as it is sent on (route and sender included).
inline constexpr size_t kMaxFrameBytes = vorn_wire::kMaxFrameBytes;
// Bytes read from one connection per wake-up, so one busy sender cannot starve the rest.
inline constexpr size_t kReadBudget = 256 * 1024;
// Unfinished frames of all connections together. Past it the broker stops reading
// from connections that are in the middle of a frame until others complete theirs;
// what they send waits in their sockets.
inline constexpr size_t kMaxBufferedInput = 24 * 1024 * 1024;
// Past the budget, a connection with nothing buffered may still read small amounts
// (kReserveRead each) from this reserve, so that the room's small messages keep
// flowing while others hold unfinished frames.
inline constexpr size_t kInputReserve = 4 * 1024 * 1024;
inline constexpr size_t kReserveRead = 16 * 1024;
// A connection holding part of a frame that sends nothing more for this long is dropped.
inline constexpr std::chrono::milliseconds kFrameStall{5'000};
// Participant id, kind, app id, room id and record, in bytes.
inline constexpr size_t kMaxNameBytes = 1024;

// ---- Output
// Queued for one participant beyond this, the broker stops reading that
// participant's own requests (its answers wait) and starts its stuck timer.
inline constexpr size_t kSoftPendingOutput = 4 * 1024 * 1024;
// A participant with more than this waiting for it is dropped... Room for a whole
// snapshot being written and the newer one that will replace it
// (vorn_wire::Connection::queue), so that a document the frame limit lets through
// reaches a receiver whose host changed it meanwhile.
inline constexpr size_t kMaxPendingOutput = 2 * kMaxFrameBytes + kSoftPendingOutput;
// ...and so is one that stays over the soft bound this long. Generous, because a
// participant may be busy for seconds (an agent waiting for its model) and others do
// not wait for it: senders are never held back for a slow receiver.
inline constexpr std::chrono::milliseconds kStuckAfter{10'000};

// ---- Published catalogue
// One PublishActions message: actions and bytes (every text of every action).
inline constexpr size_t kMaxPublishedActions = 2'000;
inline constexpr size_t kMaxPublishedBytes = 2 * 1024 * 1024;
// A room's catalogue, all providers together.
inline constexpr size_t kMaxRoomActions = 10'000;
inline constexpr size_t kMaxRoomCatalogueBytes = 8 * 1024 * 1024;
// One catalogue page: actions, and bytes of action texts (a page holds at least one).
inline constexpr size_t kCataloguePageSize = 50;
inline constexpr size_t kMaxCataloguePageBytes = 512 * 1024;

// ---- Invocations
inline constexpr size_t kMaxInvocationIdBytes = 128;
// Remembered for status queries; the oldest are forgotten first once either is passed.
inline constexpr size_t kRememberedInvocations = 10'000;
inline constexpr size_t kRememberedInvocationBytes = 8 * 1024 * 1024;

// ---- Task Center
// Runs waiting for one agent beyond this are refused.
inline constexpr size_t kMaxQueuedRuns = 100'000;
// One task's texts (task id, title, action context and, for a raw envelope, its
// lease), so that its envelope and the invocations it carries stay far below the
// frame limit; the agent itself refuses far less.
inline constexpr size_t kMaxTaskBytes = 1024 * 1024;
// Every run held, waiting or delivered, counted as its texts plus a fixed overhead.
inline constexpr size_t kMaxHeldTaskBytes = 64 * 1024 * 1024;
inline constexpr size_t kRunOverheadBytes = 256;

}  // namespace vorn_broker::limits
