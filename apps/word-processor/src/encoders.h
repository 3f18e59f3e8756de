// The encoders of the catalogue's actions that take arguments: each checks the
// bound arguments and answers the encoded action, or a rejection
// ("vorn.invalid_arguments") carrying the message below. Values captured when the
// catalogue was built (selection, region, anchor, ids) are passed in here.
//
//   action                 rejection message
//   set-hyperlink          "hyperlink target must use https:, mailto:, or #bookmark"
//   replace(-selection)    "replacement text is required"
//   add-comment            "comment author is required and comment text is too long"
//   reply                  "reply author is required and reply text is too long"
//   place-image            "content `{hash}` is not available on this machine"
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "apps/word-processor/src/action.h"
#include "host/actions/encoded.h"
#include "host/actions/params.h"
#include "host/crdt/document.h"

namespace word_processor {

// The selection of a view: from (start block, start) to (end block, end).
struct Selection {
  std::string start_block;
  uint64_t start = 0;
  std::string end_block;
  uint64_t end = 0;
  friend bool operator==(const Selection&, const Selection&) = default;
};

enum class FileRequest { kOpen, kSave, kSaveAs };

using vorn_actions::EncodedAction;
using vorn_actions::params::ActionArgs;

// An encoding of an action or operation that cannot fail to serialise (texts
// from decoded JSON and the catalogue are valid UTF-8); a failure still comes
// back as a rejection rather than a crash.
EncodedAction encode_or_reject(const WordProcessorAction& action);
EncodedAction encode_or_reject(const WordProcessorOperation& operation);

// `path`: trimmed, absent when missing or blank. No check.
EncodedAction encode_file_request(FileRequest request, const ActionArgs& args);
// `target`, trimmed, must be a safe link target.
EncodedAction encode_set_hyperlink(const ActionArgs& args, Region region,
                                   const std::vector<Span>& spans);
// `text` must be present; it may be empty.
EncodedAction encode_replace(const ActionArgs& args, const Selection& selection, Region region);
// `author` (trimmed) non-empty and `text` at most 1,000,000 characters; `date` may be missing.
EncodedAction encode_add_comment(const ActionArgs& args, const Selection& selection);
EncodedAction encode_reply(const ActionArgs& args, const std::string& comment);
// `value` is a content hash whose bytes `doc`'s blob store holds.
EncodedAction encode_place_image(const ActionArgs& args, const crdt::Document& doc,
                                 const std::string& anchor, uint64_t caret);

}  // namespace word_processor
