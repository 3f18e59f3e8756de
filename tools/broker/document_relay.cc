/*
 * Reads a Cap'n Proto document update or snapshot without copying its data bytes, and writes the
 * mutation frame relayed for it straight into one buffer. read_document yields a span into the
 * frame, and encode_mutation makes the copy of those bytes when they are passed on. The source
 * frame must therefore stay alive until encode_mutation has returned.
 */
#include "tools/broker/document_relay.h"

#include <capnp/message.h>
#include <capnp/serialize.h>
#include <kj/exception.h>

#include "host/wire/room.capnp.h"

namespace vorn_broker {
namespace {

namespace s = vorn_wire::schema;

std::string str(capnp::Text::Reader value) { return std::string(value.begin(), value.size()); }
// The reader expects a NUL just past the given size, which std::string::data() provides. The
// setters copy the text, so the string only has to outlive the call.
capnp::Text::Reader text(const std::string& value) {
  return capnp::Text::Reader(value.data(), value.size());
}

vorn_wire::Route route_of(s::Route::Reader r) {
  vorn_wire::Route v{str(r.getAppId()), str(r.getRoomId()), std::nullopt};
  // A union getter is valid just for the member that is set, so which() comes first; a missing
  // record stays nullopt, distinct from an empty one.
  if (r.getRecord().which() == s::Route::Record::SOME) v.record = str(r.getRecord().getSome());
  return v;
}

template <typename Reader>
DocumentFrame document_of(Reader r, bool snapshot) {
  DocumentFrame doc;
  doc.snapshot = snapshot;
  if (r.getTarget().which() == s::Target::ROUTE) doc.target = route_of(r.getTarget().getRoute());
  auto bytes = r.getBytes();
  doc.bytes = std::span<const uint8_t>(bytes.begin(), bytes.size());
  return doc;
}

// Rounds up to whole 8-byte words: 0 bytes take 0 words, 8 take 1 and 9 take 2.
size_t words_for(size_t bytes) { return (bytes + 7) / 8; }

}  // namespace

vorn::Result<std::optional<DocumentFrame>> read_document(const vorn_wire::Frame& frame) {
  try {
    kj::ArrayPtr<const capnp::word> words(reinterpret_cast<const capnp::word*>(frame.words.data()),
                                          frame.words.size());
    capnp::ReaderOptions options;  // as vorn_wire::decode reads it
    // Bounds the words followed while reading, so pointers that revisit the same data cannot make
    // a small frame costly; a 100-word frame allows 464.
    options.traversalLimitInWords = frame.words.size() * 4 + 64;
    capnp::FlatArrayMessageReader reader(words, options);
    auto m = reader.getRoot<s::Message>();
    switch (m.which()) {
      case s::Message::DOCUMENT_UPDATE:
        return std::optional(document_of(m.getDocumentUpdate(), false));
      case s::Message::DOCUMENT_SNAPSHOT:
        return std::optional(document_of(m.getDocumentSnapshot(), true));
      default:
        return std::optional<DocumentFrame>();
    }
  } catch (const kj::Exception& e) {
    return vorn::Error("malformed room message: " + std::string(e.getDescription().cStr()));
  }
}

vorn_wire::Bytes encode_mutation(vorn_wire::MutationKind kind, const vorn_wire::Route& route,
                                 std::span<const uint8_t> bytes, const std::string& sender) {
  // An upper bound of the message: its structs (a few words each) and every text and
  // the data, each padded to a word (texts with their NUL).
  size_t words = 32 + words_for(bytes.size()) + words_for(route.app_id.size() + 1) +
                 words_for(route.room_id.size() + 1) + words_for(sender.size() + 1) +
                 (route.record ? words_for(route.record->size() + 1) : 0);
  // One segment: its table is the segment count (minus one) and the segment's size.
  constexpr size_t kTable = 8;
  vorn_wire::Bytes frame(kTable + words * sizeof(capnp::word));
  // The builder needs zeroed memory and fails when the message outgrows it, so a field added below
  // must also be counted in the estimate above.
  capnp::FlatMessageBuilder builder(
      kj::arrayPtr(reinterpret_cast<capnp::word*>(frame.data() + kTable), words));
  auto b = builder.initRoot<s::Message>().initDocumentMutation();
  b.setKind(kind == vorn_wire::MutationKind::kOwnRoute ? s::MutationKind::OWN_ROUTE
                                                       : s::MutationKind::OTHER_ROUTE);
  auto r = b.initRoute();
  r.setAppId(text(route.app_id));
  r.setRoomId(text(route.room_id));
  if (route.record) {
    r.getRecord().setSome(text(*route.record));
  } else {
    r.getRecord().setNone();
  }
  b.setBytes(capnp::Data::Reader(bytes.data(), bytes.size()));
  b.setSender(text(sender));
  const size_t used = builder.getSegmentsForOutput()[0].size();
  // Little-endian size in bytes 4 to 7; bytes 0 to 3 stay zero, meaning one segment. 300 words
  // give 2c 01 00 00.
  for (size_t i = 0; i < 4; ++i) frame[4 + i] = static_cast<uint8_t>(used >> (8 * i));
  frame.resize(kTable + used * sizeof(capnp::word));
  return frame;
}

}  // namespace vorn_broker
