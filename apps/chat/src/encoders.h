// What the chat catalogue's encoders build from a value: new ids, the mentions a
// text makes, and the message a post sends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "apps/chat/src/action.h"
#include "apps/chat/src/doc.h"

namespace chat {

inline constexpr std::string_view kMessageIdPrefix = "m_";
inline constexpr std::string_view kChannelIdPrefix = "c_";
inline constexpr std::string_view kCategoryIdPrefix = "cat_";

// `prefix` followed by a random (version 4) UUID as 32 lower-case hex digits.
std::string new_id(std::string_view prefix);

// The mentions of `text`: at each "@" that begins the text or follows white space,
// the first person (longest name first, ties in the order given; empty names
// skipped) whose lower-cased name follows the "@" and is followed by the end of
// the text or by a character that is not a Unicode letter or digit. Offsets and
// lengths are bytes of `text` as written; `len` counts the "@".
std::vector<Mention> find_mentions(std::string_view text, const std::vector<Person>& people);

// A new message into `channel` by `author` at `ts`, with the mentions `text` makes.
SendMessage post_message(std::string channel, std::string author, int64_t ts, std::string text,
                         const std::vector<Person>& people);

}  // namespace chat
