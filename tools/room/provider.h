// The provider side of `vorn-room provide`: a scripted participant that publishes
// actions to the room and answers their invocations with outcomes a file fixes.
//
// The script (provider_script.h) says what to publish and how to answer. Every
// invocation is answered at once: admitted, or a refusal for "refuse" and for an
// action the script does not list. `after_ms` later the terminal outcome follows
// ("hang" never sends one). Status queries are answered from the last state sent.
//
// Provider does no I/O: room messages go in, messages to send and lines to print
// come out, and time comes from the injected clock, which must outlive it.
// Single-threaded.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/common/clock.h"
#include "host/common/error.h"
#include "host/wire/messages.h"
#include "tools/room/provider_script.h"

namespace vorn_room {

class Provider {
 public:
  // Invocations remembered for status queries; the oldest settled ones go first.
  static constexpr size_t kRememberedInvocations = 1024;

  Provider(ProviderScript script, const vorn::Clock& clock);

  // The message that publishes every scripted action.
  vorn_wire::PublishActions publish() const;

  // Handles one message from the room: appends the answers to `out` and, for an
  // invocation, one JSON line describing it to `lines`.
  void on_message(const vorn_wire::Message& message, std::vector<vorn_wire::Message>& out,
                  std::vector<std::string>& lines);

  // Appends the terminal answers that are due by now.
  void tick(std::vector<vorn_wire::Message>& out);

  // When the next terminal answer falls due, if any is waiting.
  std::optional<vorn::Clock::Instant> next_due() const;
  // When the last invocation arrived (construction counts as the start).
  vorn::Clock::Instant last_invocation() const { return last_invocation_; }

 private:
  struct Invocation {
    vorn_wire::InvocationState state;
    std::optional<vorn::Clock::Instant> due;  // set while a terminal answer waits
    size_t action = 0;                        // index into the script's actions
  };

  void on_invocation(const vorn_wire::InvocationRequest& request,
                     std::vector<vorn_wire::Message>& out);
  std::optional<size_t> find(const std::string& resource_id, const std::string& action_key) const;
  // Makes room for one more invocation; false when every remembered one still waits.
  bool make_room();

  ProviderScript script_;
  const vorn::Clock& clock_;
  vorn::Clock::Instant last_invocation_;
  std::map<std::string, Invocation> invocations_;
  std::deque<std::string> order_;  // invocation ids, oldest first
};

// The line printed for one invocation received.
std::string invocation_line(const vorn_wire::InvocationRequest& request);

}  // namespace vorn_room
