// Input: a stream of chunks, each a header byte (bits 0-1: which of three connections,
// bits 2-7: chunk length) and then the chunk's bytes. Each connection has its own frame
// reader; every frame that decodes must survive re-encoding unchanged and is handed to
// one broker router. A connection whose stream breaks is dropped, as the server does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "host/wire/codec.h"
#include "tools/broker/router.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorn_wire;
  vorn_broker::Router router;
  std::optional<FrameReader> readers[3];
  for (int i = 0; i < 3; ++i) {
    readers[i].emplace(64 * 1024);
    router.connected(static_cast<vorn_broker::ConnId>(i));
  }
  vorn_broker::Outbox out;
  size_t pos = 0;
  while (pos < size) {
    const int conn = data[pos] & 3;
    const size_t len = std::min<size_t>(data[pos] >> 2, size - pos - 1);
    ++pos;
    if (conn == 3 || !readers[conn]) {
      pos += len;
      continue;
    }
    readers[conn]->append(data + pos, len);
    pos += len;
    while (true) {
      auto frame = readers[conn]->next();
      if (!frame.ok()) {
        router.disconnected(conn, "bad frame", out);
        readers[conn].reset();
        break;
      }
      if (!*frame) break;
      auto message = decode(**frame);
      if (!message.ok()) {
        router.disconnected(conn, "malformed", out);
        readers[conn].reset();
        break;
      }
      if (!std::holds_alternative<UnknownMessage>(*message)) {
        FrameReader again;
        Bytes bytes = encode(*message);
        again.append(bytes.data(), bytes.size());
        auto round = decode(**again.next());
        if (!round.ok() || !(*round == *message)) std::abort();
      }
      router.handle(conn, std::move(*message), out);
    }
  }
  return 0;
}
