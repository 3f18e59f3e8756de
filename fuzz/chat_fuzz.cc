// Arbitrary "chat.action" payloads: decoding and application never crash or fail,
// whatever decodes reads back as itself, and the document stays readable.
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "apps/chat/src/apply.h"
#include "apps/chat/src/catalogue.h"
#include "apps/chat/src/codec.h"
#include "apps/chat/src/doc.h"
#include "apps/chat/src/test_doc.h"
#include "fuzz/action_fuzz.h"

namespace {

// One workspace with a category, a text and a voice channel, people, a thread and
// a message with agent work.
crdt::Document small_document() {
  return vorn_fuzz::committed_copy([] {
    chat::testing::ChatDoc d("fuzzer");
    d.workspace("w", "Team");
    d.person("u1", "Ann");
    d.person("u2", "Claude", true);
    d.category("k", "w", "Projects");
    d.channel("c", "w", "general", 0, "k");
    d.channel("v", "w", "talk", 1, "", "voice");
    d.message("c", "m1", "hello @ann");
    d.message("c", "r1", "reply", "m1");
    crdt::ObjId empty = d.message("c", "e", "");
    (void)chat::write_work(d.doc, empty,
                           chat::AgentWork{chat::WorkTaken{},
                                           1,
                                           std::nullopt,
                                           {chat::AgentStep{"s", 1, "r", "l", chat::StepAsked{}}}});
    return std::move(d.doc);
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto action = chat::decode_chat_action(vorn_fuzz::payload_of(data, size));
  if (!action) return 0;
  auto encoded = chat::encode_chat_action(*action);
  if (encoded.is_invalid_arguments()) std::abort();
  vorn_fuzz::require_read_back(chat::decode_chat_action(encoded.payload), *action);
  crdt::Document doc = small_document();
  if (!chat::apply_chat_action(*action, doc).ok()) std::abort();
  (void)chat::chat_resources(chat::ChatView{"u1", [] { return int64_t{1}; }}, doc);
  for (const auto& c : chat::read_channels(doc)) (void)chat::read_messages(doc, c.id);
  return 0;
}
