// Arbitrary "word-processor.action" payloads: decoding, the document check and
// application never crash, and a refused action leaves the document unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "apps/word-processor/src/apply.h"
#include "apps/word-processor/src/codec.h"
#include "apps/word-processor/src/test_doc.h"
#include "host/folio/model.h"

namespace {

// Two paragraphs, a heading, an image, a 2x2 table, a header line, a comment and a
// tracked change; committed, so the fuzzer's edits are the only pending ones.
const crdt::Document& small_document() {
  static const crdt::Document doc = [] {
    word_processor::testing::TestDoc d("fuzzer");
    std::string p = d.add("Hello world");
    d.add("Second line");
    d.add("Heading", folio::model::kHeading);
    d.add("", folio::model::kImage);
    for (int r = 0; r < 2; ++r) {
      for (int c = 0; c < 2; ++c) d.add_cell("t1", r, c);
    }
    auto h = d.mut.insert_block_in(folio::model::Region::kHeader, "", folio::model::kParagraph);
    if (h) (void)d.mut.splice_text_in(folio::model::Region::kHeader, *h, 0, 0, "Header");
    (void)d.mut.add_comment_mark(p, 0, 5, *d.mut.insert_comment("Ann", ""));
    (void)d.mut.insert_tracked_change(folio::model::Region::kBody, p, 6, 11,
                                      folio::model::ChangeKind::kInsertion, "Bo", "");
    d.doc.commit(0);
    return d.doc;
  }();
  return doc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view payload(reinterpret_cast<const char*>(data), size);
  auto action = word_processor::decode_action(payload);
  if (!action) return 0;
  // Whatever decodes must encode and read back as itself.
  auto encoded = word_processor::encode_action(*action);
  if (encoded) {
    auto again = word_processor::decode_action(encoded->payload);
    if (!again || !(*again == *action)) std::abort();
  }
  crdt::Document doc = small_document();
  auto status = word_processor::apply_word_processor_action(*action, doc);
  if (!status.ok() && doc.has_pending()) std::abort();
  return 0;
}
