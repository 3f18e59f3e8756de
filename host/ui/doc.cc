/*
 * Turns a whole-text replacement into one splice. It compares bytes, moves both edges back to
 * character boundaries, then converts to the character counts the splice takes. For "héllo" to
 * "hêllo" the shared lead byte is given back, so one character is replaced at position 1.
 */
#include "host/ui/doc.h"

#include <algorithm>
#include <string>

#include "host/common/utf8.h"

namespace vorn_ui::doc {
namespace {

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; }

}  // namespace

vorn::Status splice_text_diffed(crdt::Document& doc, const crdt::ObjId& text,
                                std::string_view new_text) {
  if (doc.object_type(text) != crdt::ObjType::kText) {
    return vorn::Error("splice text: " + text.to_string() + " is not a text object");
  }
  const std::string old_text = doc.text(text);
  if (old_text == new_text) return {};
  size_t limit = std::min(old_text.size(), new_text.size());
  size_t prefix = 0;
  while (prefix < limit && old_text[prefix] == new_text[prefix]) ++prefix;
  // old_text may be indexed at its size, where std::string yields a null character; a string_view
  // may not, hence the bound on new_text.
  while (prefix > 0 && (is_continuation(old_text[prefix]) ||
                        (prefix < new_text.size() && is_continuation(new_text[prefix])))) {
    --prefix;
  }
  size_t suffix = 0;
  // Stopping at limit - prefix prevents overlap: "aaa" to "aa" has prefix 2, suffix 0, and removes
  // one character.
  while (suffix < limit - prefix &&
         old_text[old_text.size() - 1 - suffix] == new_text[new_text.size() - 1 - suffix]) {
    ++suffix;
  }
  // The kept suffix must start on a character boundary of both texts.
  while (suffix > 0 && is_continuation(old_text[old_text.size() - suffix])) --suffix;

  std::string_view removed(old_text.data() + prefix, old_text.size() - prefix - suffix);
  std::string_view inserted = new_text.substr(prefix, new_text.size() - prefix - suffix);
  size_t pos = vorn::utf8::char_count(std::string_view(old_text).substr(0, prefix));
  auto s = doc.splice_text(text, pos, vorn::utf8::char_count(removed), inserted);
  if (!s.ok()) return vorn::Error(s.error()).context("splice text");
  return {};
}

}  // namespace vorn_ui::doc
