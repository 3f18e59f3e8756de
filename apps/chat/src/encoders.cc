/*
 * Turns chat text into a message ready to send, resolving "@" names to person ids. Matching runs
 * on a lower-cased copy of the text, and an offset table carries each match back to byte positions
 * in the text as written. Nothing here touches the document; the caller supplies the people and
 * the timestamp.
 */
#include "apps/chat/src/encoders.h"

#include <algorithm>

#include "host/common/text.h"
#include "host/common/utf8.h"
#include "host/common/uuid.h"

namespace chat {
namespace {

// The text lower-cased one character at a time, with the byte offset in the
// original text of every character boundary of the lower-cased one.
struct Lowered {
  std::string text;
  std::vector<size_t> original;  // original[i]: where lowered byte i's character began
};

Lowered lower(std::string_view text) {
  Lowered out;
  for (size_t pos = 0; pos < text.size();) {
    size_t start = pos;
    vorn::utf8::decode_next(text, pos);
    std::string piece = vorn::text::to_lower(text.substr(start, pos - start));
    out.text += piece;
    out.original.insert(out.original.end(), piece.size(), start);
  }
  // One extra entry, so a mention that ends the text can still look up its end offset.
  out.original.push_back(text.size());
  return out;
}

}  // namespace

std::string new_id(std::string_view prefix) {
  std::string hex = vorn::Uuid::random_v4().to_string();
  hex.erase(std::remove(hex.begin(), hex.end(), '-'), hex.end());
  return std::string(prefix) + hex;
}

std::vector<Mention> find_mentions(std::string_view text, const std::vector<Person>& people) {
  struct Candidate {
    const Person* person;
    std::string name;  // lower-cased
  };
  std::vector<Candidate> candidates;
  for (const Person& p : people) {
    if (!p.name.empty()) candidates.push_back({&p, vorn::text::to_lower(p.name)});
  }
  // Longer names go first so that "@Ann Lee" matches "Ann Lee" before "Ann" can claim it.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) {
                     return a.person->name.size() > b.person->name.size();
                   });

  std::vector<Mention> mentions;
  const Lowered low = lower(text);
  const std::string_view s = low.text;
  for (size_t at = 0; at < s.size(); ++at) {
    if (s[at] != '@') continue;
    if (at > 0) {
      // The character before the "@": step back to its first byte.
      size_t begin = at - 1;
      while (begin > 0 && (static_cast<unsigned char>(s[begin]) & 0xc0) == 0x80) --begin;
      size_t pos = begin;
      if (!vorn::text::is_white_space(vorn::utf8::decode_next(s, pos))) continue;
    }
    for (const Candidate& c : candidates) {
      // `at` is below the size, so `at + 1` is at most the size and compare cannot throw.
      if (s.compare(at + 1, c.name.size(), c.name) != 0 || at + 1 + c.name.size() > s.size()) {
        continue;
      }
      size_t end = at + 1 + c.name.size();
      if (end < s.size()) {
        size_t pos = end;
        if (vorn::text::is_letter_or_digit(vorn::utf8::decode_next(s, pos))) continue;
      }
      // For "hi @Ann!", `at` is 3 and `end` is 7, giving start 3 and length 4.
      const size_t start = low.original[at];
      mentions.push_back(Mention{c.person->id, static_cast<int64_t>(start),
                                 static_cast<int64_t>(low.original[end] - start), c.person->agent});
      // The loop's increment resumes at `end`. In "@Ann@Bob" the second "@" then follows "n", not
      // white space, and makes no mention.
      at = end - 1;
      break;
    }
  }
  return mentions;
}

SendMessage post_message(std::string channel, std::string author, int64_t ts, std::string text,
                         const std::vector<Person>& people) {
  SendMessage m;
  m.channel = std::move(channel);
  m.id = new_id(kMessageIdPrefix);
  m.author = std::move(author);
  m.ts = ts;
  // Must run before `text` is moved from below.
  m.mentions = find_mentions(text, people);
  m.text = std::move(text);
  return m;
}

}  // namespace chat
