/*
 * Builds encoded actions from the arguments a user supplied and the values captured with the
 * catalogue entry. Each encoder reads its arguments, returns a rejection at the first check that
 * fails, and otherwise hands a filled action or operation to encode_or_reject. That last step also
 * turns a serialisation error into a rejection, so callers get an EncodedAction on every path.
 */
#include "apps/word-processor/src/encoders.h"

#include "apps/word-processor/src/codec.h"
#include "apps/word-processor/src/limits.h"
#include "host/common/text.h"
#include "host/folio/blobstore.h"

namespace word_processor {
namespace {

// The trimmed text of an argument; empty when missing.
std::string trimmed(const ActionArgs& args, std::string_view name) {
  // value_or makes a missing argument look the same as a blank one, so callers need only one test
  // for empty.
  return std::string(vorn::text::trim(args.text(name).value_or("")));
}

// Carries the codec's own message into the rejection, so the cause is not lost.
EncodedAction or_reject(vorn::Result<EncodedAction> encoded) {
  if (!encoded) return EncodedAction::invalid_arguments(encoded.error().message());
  return std::move(encoded).value();
}

}  // namespace

EncodedAction encode_or_reject(const WordProcessorAction& action) {
  return or_reject(encode_action(action));
}

EncodedAction encode_or_reject(const WordProcessorOperation& operation) {
  return or_reject(encode_operation(operation));
}

EncodedAction encode_file_request(FileRequest request, const ActionArgs& args) {
  std::optional<std::string> path = trimmed(args, "path");
  // A path of spaces trims to nothing and is reset, so the payload holds null and not an empty
  // string.
  if (path->empty()) path.reset();
  switch (request) {
    case FileRequest::kOpen:
      return encode_or_reject(Open{path});
    case FileRequest::kSave:
      return encode_or_reject(Save{path});
    default:
      return encode_or_reject(SaveAs{path});
  }
}

EncodedAction encode_set_hyperlink(const ActionArgs& args, Region region,
                                   const std::vector<Span>& spans) {
  std::string target = trimmed(args, "target");
  // The check runs on the trimmed target, the same text that is stored in the mark, so outer
  // spaces neither cause a refusal nor reach the document.
  if (!is_safe_link_target(target)) {
    return EncodedAction::invalid_arguments(
        "hyperlink target must use https:, mailto:, or #bookmark");
  }
  return encode_or_reject(SetMark{region, spans, "link", MarkValue(std::move(target)), {}});
}

EncodedAction encode_replace(const ActionArgs& args, const Selection& selection, Region region) {
  auto text = args.text("text");
  // Tests for presence and not for content: an empty text is a valid replacement that simply
  // removes the selection.
  if (!text) return EncodedAction::invalid_arguments("replacement text is required");
  return encode_or_reject(ReplaceSelection{region, selection.start_block, selection.start,
                                           selection.end_block, selection.end, *text});
}

EncodedAction encode_add_comment(const ActionArgs& args, const Selection& selection) {
  std::string author = trimmed(args, "author");
  std::string text = args.text("text").value_or("");
  // The author is trimmed, so spaces alone are refused, while the text keeps its spaces. One
  // message covers both causes.
  if (author.empty() || !is_long_text(text)) {
    return EncodedAction::invalid_arguments(
        "comment author is required and comment text is too long");
  }
  return encode_or_reject(AddComment{selection.start_block, selection.start, selection.end,
                                     std::move(author), args.text("date").value_or(""),
                                     std::move(text)});
}

EncodedAction encode_reply(const ActionArgs& args, const std::string& comment) {
  std::string author = trimmed(args, "author");
  std::string text = args.text("text").value_or("");
  if (author.empty() || !is_long_text(text)) {
    return EncodedAction::invalid_arguments("reply author is required and reply text is too long");
  }
  // The reply is tied to its comment by id, so unlike a new comment it needs no selection.
  return encode_or_reject(
      ReplyToComment{comment, std::move(author), args.text("date").value_or(""), std::move(text)});
}

EncodedAction encode_place_image(const ActionArgs& args, const crdt::Document& doc,
                                 const std::string& anchor, uint64_t caret) {
  const std::string hash = args.text("value").value_or("");
  auto bytes = folio::blobstore::get(doc, hash);
  // The hash is repeated in the message so that the user can tell which content is absent.
  if (!bytes) {
    return EncodedAction::invalid_arguments("content `" + hash +
                                            "` is not available on this machine");
  }
  // The size must be read before the next line moves the bytes into the action and leaves the
  // local copy unusable.
  auto sniffed = folio::blobstore::sniff(*bytes);
  InsertImage image{anchor, caret, std::move(*bytes), std::nullopt, std::nullopt};
  // A dimension of zero is left absent and not sent as 0. Each is decided separately, so one may
  // be set without the other.
  if (sniffed.width != 0) image.width = sniffed.width;
  if (sniffed.height != 0) image.height = sniffed.height;
  return encode_or_reject(image);
}

}  // namespace word_processor
