// A person at the keyboard of `vorn-room host --script FILE`: edits played against
// the hosted document one step at a time, as time passes and the room changes it.
//
// One step a line; blank lines and lines that start with "#" are skipped:
//   wait MS               nothing happens for MS milliseconds
//   type TEXT             appends a paragraph holding TEXT, as one change
//   keys MS TEXT          appends a paragraph and types TEXT into it three characters
//                         at a time, MS milliseconds apart, one change a keystroke
//   await TEXT            waits (up to 30 s) until a Body paragraph starts with TEXT
//   append PREFIX | TEXT  types TEXT at the end of the first Body paragraph that
//                         starts with PREFIX, as one change
//
// PersonScript does no I/O: it hands out the updates to send. Single-threaded.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/common/clock.h"
#include "host/common/error.h"
#include "tools/room/room_host.h"

namespace vorn_room {

inline constexpr std::chrono::seconds kMaxAwait{30};

struct ScriptStep {
  enum Kind { kWait, kType, kKeys, kAwait, kAppend } kind = kWait;
  std::chrono::milliseconds ms{0};
  std::string text;
  std::string prefix;  // append: which paragraph
  friend bool operator==(const ScriptStep&, const ScriptStep&) = default;
};

// The steps of a script; an error names the first line that does not read.
vorn::Result<std::vector<ScriptStep>> parse_person_script(std::string_view script);

class PersonScript {
 public:
  explicit PersonScript(std::vector<ScriptStep> steps) : steps_(std::move(steps)) {}

  // Plays what is due now; the updates to send, one per change, in order. An error
  // when an await runs out or an append finds no paragraph.
  vorn::Result<std::vector<Outgoing>> advance(RoomHost& host, const vorn::Clock& clock);
  bool done() const { return next_ == steps_.size(); }

 private:
  // Plays the current step as far as it can now; true when it is finished.
  vorn::Result<bool> play(const ScriptStep& step, RoomHost& host, const vorn::Clock& clock,
                          std::vector<Outgoing>& out);

  std::vector<ScriptStep> steps_;
  size_t next_ = 0;
  std::optional<vorn::Clock::Instant> started_;  // when the current step began
  vorn::Clock::Instant last_key_{};
  size_t typed_ = 0;   // bytes of the current keys step typed so far
  std::string block_;  // the paragraph the current keys step types into
};

}  // namespace vorn_room
