/*
 * Turns a raw response body into a Turn or a failure text. Nesting is measured on the bytes before
 * the JSON parser runs; then refusal, the content array and each tool call are checked in that
 * order, and the first broken rule ends the reading. Rules about the turn as a whole wait until
 * its calls are counted.
 */
#include "apps/agent/src/model/turn.h"

#include <algorithm>

#include "host/common/text.h"
#include "host/common/utf8.h"

namespace vorn_agent {
namespace {

constexpr size_t kParserMessageChars = 200;

// The parser's message quotes what it last read, which may be long or not UTF-8; the
// text ends up in logs and in the document, so it is cut and made valid.
std::string unreadable(std::string_view why) {
  std::string text = "unreadable action response: ";
  const std::string_view cut = vorn::text::take_chars(why, kParserMessageChars);
  text += vorn::utf8::sanitize(cut);
  // Compares the sizes before sanitizing, which may change the length.
  if (cut.size() < why.size()) text += "\u2026";
  return text;
}

}  // namespace

size_t json_depth(std::string_view text, size_t limit) {
  size_t depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        // Whatever comes next is skipped, so \" does not end the string.
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
      // The result is thus at most limit + 1, enough for the caller's comparison.
      if (deepest > limit) return deepest;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // The guard ignores unmatched closers, which would otherwise wrap the unsigned depth.
      --depth;
    }
  }
  return deepest;
}

std::variant<Turn, std::string> parse_turn(std::string_view body) {
  if (json_depth(body, kMaxResponseDepth) > kMaxResponseDepth) {
    return unreadable("nested deeper than " + std::to_string(kMaxResponseDepth) + " levels");
  }
  Json response;
  try {
    response = Json::parse(body);
  } catch (const Json::exception& e) {
    return unreadable(e.what());
  }
  if (response.is_object()) {
    auto stop = response.find("stop_reason");
    // Tested before the content, so a refusal without content blocks is still reported as a
    // refusal.
    if (stop != response.end() && stop->is_string() && *stop == "refusal") {
      return std::string("the model declined the action request");
    }
  }
  auto content = response.is_object() ? response.find("content") : response.end();
  if (!response.is_object() || content == response.end() || !content->is_array()) {
    return std::string("action response had no content blocks");
  }
  Turn turn;
  size_t calls = 0;
  for (const auto& block : *content) {
    if (!block.is_object()) continue;
    auto type = block.find("type");
    if (type == block.end() || !type->is_string() || *type != "tool_use") continue;
    auto id = block.find("id");
    if (id == block.end() || !id->is_string()) return std::string("tool call had no id");
    auto name = block.find("name");
    if (name == block.end() || !name->is_string()) return std::string("tool call had no name");
    auto input = block.find("input");
    // Copied, not moved, so the content array kept in the Turn stays whole.
    Json given = input == block.end() ? Json::object() : *input;
    ++calls;
    // A second `plan` lands in discovery, but by then calls is 2 and the turn fails below.
    if (*name == "plan" && !turn.plan_input) {
      turn.plan_input = std::move(given);
    } else {
      turn.discovery.push_back(
          {id->get<std::string>(), name->get<std::string>(), std::move(given)});
    }
  }
  if (turn.plan_input && calls > 1)
    return std::string("plan must be the only tool call in its turn");
  if (!turn.plan_input && turn.discovery.empty()) {
    return std::string("the model neither discovered actions nor submitted a plan");
  }
  // Moved last, because the loop reads its blocks through this iterator.
  turn.content = std::move(*content);
  return turn;
}

}  // namespace vorn_agent
