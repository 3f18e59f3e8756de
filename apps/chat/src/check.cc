/*
 * Decides whether a new message may be written, with a plain yes or no and no reason given.
 * send_message_ok combines the checks on ids and attachments with lookups in the document, and
 * stops at the first rule that fails.
 */
#include "apps/chat/src/check.h"

#include <algorithm>

#include "apps/chat/src/doc.h"
#include "apps/chat/src/message_index.h"
#include "host/common/text.h"
#include "host/common/utf8.h"

namespace chat {
namespace {

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool name_ok(std::string_view name) {
  if (name.empty() || name.size() > kMaxAttachmentNameBytes) return false;
  for (size_t pos = 0; pos < name.size();) {
    // Decodes whole characters and moves `pos` on. Testing single bytes would reject valid text:
    // "À" is stored as C3 80, and 80 lies in the control range.
    char32_t c = vorn::utf8::decode_next(name, pos);
    if (c <= 0x1f || (c >= 0x7f && c <= 0x9f)) return false;
  }
  return true;
}

bool blob_ok(std::string_view blob) {
  return blob.size() == 64 && std::all_of(blob.begin(), blob.end(), is_hex);
}

// The lower limit differs by caller: an image needs at least 1, while a video may give 0.
bool side_ok(int64_t v, int64_t min) { return v >= min && v <= kMaxMediaSide; }
bool size_ok(int64_t v) { return v >= 1 && v <= kMaxAttachmentBytes; }

}  // namespace

bool attachment_ok(const Attachment& attachment) {
  return std::visit(
      [](const auto& a) {
        using A = std::decay_t<decltype(a)>;
        if (!name_ok(a.name) || !blob_ok(a.blob)) return false;
        if constexpr (std::is_same_v<A, Image>) {
          return side_ok(a.w, 1) && side_ok(a.h, 1);
        } else if constexpr (std::is_same_v<A, Video>) {
          return size_ok(a.size) && side_ok(a.w, 0) && side_ok(a.h, 0);
        } else {
          return size_ok(a.size);
        }
      },
      attachment);
}

bool message_id_ok(std::string_view id) {
  if (id.empty() || id.size() > kMaxMessageIdBytes) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  });
}

bool send_message_ok(const crdt::Document& doc, const SendMessage& m) {
  if (!channel_map(doc, m.channel) || !message_id_ok(m.id)) return false;
  if (m.text.size() > kMaxMessageTextBytes) return false;
  if (m.attachment && !attachment_ok(*m.attachment)) return false;
  if (m.parent) {
    // A parent that is not found in the channel does not reject the message; one that is itself a
    // reply does.
    if (auto parent = find_message(doc, m.channel, *m.parent)) {
      if (!read_text(doc, *parent, "parent").empty()) return false;
    }
  }
  return !indexed_id_taken(doc, m.id);
}

}  // namespace chat
