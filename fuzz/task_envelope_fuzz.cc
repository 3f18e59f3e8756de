// Task runs from hostile participants: the broker's Task Center takes whatever task
// messages a submitter and an agent send, and every envelope it delivers (minted, or
// raw as a submitter chose it) goes through the agent's envelope check.
//
// Input: chunks of [sender: 1 byte, even the agent, odd the submitter][length: 2 bytes,
// little-endian][that many bytes of room frames]. Frames that do not decode are skipped.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>

#include "apps/agent/src/tasks/envelope.h"
#include "host/wire/codec.h"
#include "tools/broker/router.h"

namespace {

using namespace vorn_wire;

constexpr vorn_broker::ConnId kAgent = 1, kSubmitter = 2;
const Route kRoute{"so.vorn.word-processor", "8b1c2e9a-0000-4000-8000-000000000001", std::nullopt};

// Checks what the router sends; false once it drops someone (the fuzz run ends there).
bool check_deliveries(vorn_broker::Router& router, vorn_broker::Outbox& out) {
  for (const auto& send : out.sends) {
    FrameReader reader;
    reader.append(send.frame->data(), send.frame->size());
    auto frame = reader.next();
    if (!frame.ok() || !*frame) __builtin_trap();  // the broker's own frames always read
    auto message = decode(**frame);
    if (!message.ok()) __builtin_trap();
    if (auto* envelope = std::get_if<TaskEnvelope>(&*message)) {
      (void)vorn_agent::refuse_envelope(*envelope);
    }
  }
  out.sends.clear();
  const bool dropped = !out.drops.empty();
  for (const auto& [conn, reason] : std::exchange(out.drops, {})) {
    router.disconnected(conn, reason, out);
  }
  out.sends.clear();
  return !dropped;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vorn_broker::Router router;
  vorn_broker::Outbox out;
  for (auto [conn, id, kind] :
       {std::tuple{kAgent, "Claude", "agent"}, std::tuple{kSubmitter, "Writer", "app"}}) {
    router.connected(conn);
    router.handle(conn, Hello{kProtocolVersion, id, kind, kRoute, std::nullopt}, out);
    router.handle(conn, Join{kRoute}, out);
  }
  if (!check_deliveries(router, out)) __builtin_trap();
  FrameReader readers[2];
  size_t pos = 0;
  while (pos + 3 <= size) {
    const vorn_broker::ConnId from = data[pos] % 2 == 0 ? kAgent : kSubmitter;
    const size_t len = std::min<size_t>(data[pos + 1] | data[pos + 2] << 8, size - pos - 3);
    pos += 3;
    FrameReader& reader = readers[from - 1];
    reader.append(data + pos, len);
    pos += len;
    while (true) {
      auto frame = reader.next();
      if (!frame.ok()) {
        reader = FrameReader();
        break;
      }
      if (!*frame) break;
      auto message = decode(**frame);
      if (!message.ok()) continue;
      if (auto* submission = std::get_if<TaskSubmission>(&*message);
          submission && submission->raw_envelope) {
        (void)vorn_agent::refuse_envelope(*submission->raw_envelope);
      }
      router.handle(from, std::move(*message), out);
      if (!check_deliveries(router, out)) return 0;
    }
  }
  return 0;
}
