// Any bytes given as markdown import into a document, and the result renders.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/folio/codecs/markdown.h"
#include "host/folio/doc_mut.h"
#include "host/folio/genesis.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view markdown(reinterpret_cast<const char*>(data), size);
  auto doc = folio::model::create_document(crdt::ActorId("fuzz"));
  if (!doc.ok()) __builtin_trap();
  auto model = folio::model::open(*doc);
  if (!model.ok()) __builtin_trap();
  folio::model::IdGen ids(doc->actor().to_hex(), 1);
  folio::model::DocMut mut(*doc, *model, ids);
  // Images resolve to the input itself, so blob storage and sniffing run too.
  folio::codecs::markdown::MarkdownCodec codec([&](std::string_view) {
    return std::optional<std::vector<uint8_t>>({data, data + size});
  });
  auto imported = codec.import(mut, markdown);
  if (!imported.ok()) __builtin_trap();
  std::string out = folio::codecs::markdown::MarkdownCodec::render_region(*doc, *model);
  (void)folio::codecs::markdown::parse(out);
  return 0;
}
