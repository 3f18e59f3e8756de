// Arbitrary "word-processor.action" payloads: decoding, the document check and
// application never crash, and a refused action leaves the document unchanged.
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "apps/word-processor/src/apply.h"
#include "apps/word-processor/src/codec.h"
#include "apps/word-processor/src/test_doc.h"
#include "fuzz/action_fuzz.h"
#include "host/folio/model.h"

namespace {

// Two paragraphs, a heading, an image, a 2x2 table, a header line, a comment and a
// tracked change.
crdt::Document small_document() {
  return vorn_fuzz::committed_copy([] {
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
    return std::move(d.doc);
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto action = word_processor::decode_action(vorn_fuzz::payload_of(data, size));
  if (!action) return 0;
  // Whatever decodes must encode and read back as itself.
  auto encoded = word_processor::encode_action(*action);
  if (encoded) {
    vorn_fuzz::require_read_back(word_processor::decode_action(encoded->payload), *action);
  }
  crdt::Document doc = small_document();
  auto status = word_processor::apply_word_processor_action(*action, doc);
  if (!status.ok() && doc.has_pending()) std::abort();
  return 0;
}
