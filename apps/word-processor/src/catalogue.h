// The word processor's row of the application table: whether a replica is a
// word-processor document, the tree of resources and actions the word processor
// exports for the current document and view, and the content a document denotes.
//
// The tree is a value rebuilt for every survey. Most encoders capture only values;
// the place-image encoder reads the blob store of the document the tree was built
// from, so that document must outlive every use of the tree (the room session
// keeps its replicas for as long as it keeps their catalogue).
//
// Resource id templates (kinds are "word_processor." plus the middle word):
//   word-processor.document             word-processor.selection:{sb}:{s}:{eb}:{e}
//   word-processor.search-results       word-processor.search-hit:{block}:{start}:{end}
//   word-processor.review               word-processor.comment:{id}
//   word-processor.comment-reply:{comment}:{reply}   word-processor.change:{id}
//   word-processor.revisions            word-processor.revision:{hash}
//   word-processor.notes                word-processor.note:{id}
//   word-processor.bookmarks            word-processor.bookmark:{name}
//   word-processor.styles               word-processor.style:{id}
//   word-processor.image:{block}        word-processor.table:{table}
//   word-processor.cell:{block}         word-processor.section:{block}
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/word-processor/src/action.h"
#include "apps/word-processor/src/encoders.h"
#include "host/actions/resource.h"
#include "host/crdt/document.h"
#include "host/folio/model.h"

namespace word_processor {

inline constexpr std::string_view kAppId = "so.vorn.word-processor";
inline constexpr std::string_view kDisplayName = "the word processor";
inline constexpr std::string_view kShortName = "word-processor";

// Caps of the tree (the counts behind them cover everything).
inline constexpr size_t kMaxSearchHits = 64;
inline constexpr size_t kMaxRevisions = 64;

// What the catalogue is built for: the part of the document being looked at.
struct WordProcessorView {
  std::string anchor_block;
  std::vector<std::string> selected_blocks;
  std::vector<Span> selected_spans;
  std::vector<Span> search_hits;
  std::optional<Selection> selection;
  uint64_t caret_offset = 0;
  Region region = Region::kBody;
};

// The view for a decision context: the anchor is the focus id, else the
// document's first block, else empty; the selected blocks are the context's, else
// the anchor alone when there is one. No search hits.
WordProcessorView make_view(const std::optional<std::string>& focus,
                            const std::vector<std::string>& blocks, const std::vector<Span>& spans,
                            const std::optional<Selection>& selection, uint64_t caret_offset,
                            Region region, const crdt::Document& doc);

// Whitespace runs folded to one space, trimmed; `fallback` when empty; more than 48
// characters become the first 45 and "…".
std::string resource_label(std::string_view text, std::string_view fallback);

// True when the document opens as a word-processor document.
bool claims_word_processor(const crdt::Document& doc);

// One resource, the document root, with its actions and children. Without
// `model` the document model is opened afresh, which reads every block; a caller
// that surveys the same replica again and again may keep a model opened on `doc`
// and pass it, so that only blocks changed since the last survey are read.
std::vector<vorn_actions::Resource> word_processor_resources(const WordProcessorView& view,
                                                             const crdt::Document& doc,
                                                             folio::model::Model* model = nullptr);

// The "blob" of the first image block the selection names, else of the document's
// only image block; nothing unless that is a non-empty text.
std::optional<std::string> word_processor_denoted_content(const std::optional<Selection>& selection,
                                                          const crdt::Document& doc);

}  // namespace word_processor
