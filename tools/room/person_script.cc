/*
 * Turns the text of a script into steps and plays them against a RoomHost as the clock moves.
 * Parsing cuts the text into lines and gives up at the first one that does not read, so a script
 * is either whole or refused. Playing never sleeps: each advance call runs steps in order until
 * one is not finished yet, and the caller has to call again later with the same host. Progress
 * inside a step, such as its start time and the bytes typed, is kept in the object between calls.
 */
#include "tools/room/person_script.h"

#include <charconv>

#include "host/common/text.h"

namespace vorn_room {
namespace {

constexpr size_t kCharsPerKeystroke = 3;

// The first word of `line` and the rest after one space.
std::pair<std::string_view, std::string_view> split_word(std::string_view line) {
  // Splits at the first space only, so further spaces stay in the rest: "150  hi" gives "150" and
  // " hi".
  const size_t space = line.find(' ');
  if (space == std::string_view::npos) return {line, {}};
  return {line.substr(0, space), line.substr(space + 1)};
}

std::optional<std::chrono::milliseconds> millis(std::string_view word) {
  int64_t ms = 0;
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), ms);
  // from_chars stops at the first character that is no digit, so "2s" reads as 2 with the end
  // short of the word; comparing the end refuses it. An empty word fails through ec.
  if (ec != std::errc() || end != word.data() + word.size() || ms < 0) return std::nullopt;
  return std::chrono::milliseconds(ms);
}

std::optional<ScriptStep> parse_step(std::string_view line) {
  auto [verb, rest] = split_word(line);
  if (verb == "wait") {
    auto ms = millis(rest);
    if (!ms) return std::nullopt;
    return ScriptStep{ScriptStep::kWait, *ms, {}, {}};
  }
  if (verb == "type" || verb == "await") {
    // Every paragraph starts with an empty text, so an empty await would be met by the first one
    // it saw.
    if (rest.empty()) return std::nullopt;
    return ScriptStep{verb == "type" ? ScriptStep::kType : ScriptStep::kAwait,
                      std::chrono::milliseconds(0),
                      std::string(rest),
                      {}};
  }
  if (verb == "keys") {
    auto [gap, text] = split_word(rest);
    auto ms = millis(gap);
    if (!ms || text.empty()) return std::nullopt;
    return ScriptStep{ScriptStep::kKeys, *ms, std::string(text), {}};
  }
  if (verb == "append") {
    const size_t bar = rest.find(" | ");
    // The first bar splits, so "a | b | c" has prefix "a" and text "b | c". A bar at 0 would leave
    // an empty prefix, which matches whichever paragraph comes first.
    if (bar == std::string_view::npos || bar == 0) return std::nullopt;
    return ScriptStep{ScriptStep::kAppend, std::chrono::milliseconds(0),
                      std::string(rest.substr(bar + 3)), std::string(rest.substr(0, bar))};
  }
  return std::nullopt;
}

// The end of the next keystroke of `text` from `at`: up to three characters, never
// splitting one.
size_t keystroke_end(std::string_view text, size_t at) {
  size_t chars = 0;
  while (at < text.size() && chars < kCharsPerKeystroke) {
    // Steps over one lead byte, then over its UTF-8 continuation bytes (10xxxxxx). From 0 in
    // "héllo" the end is 4: one byte for h, two for é, one for l. `at` must already be on a
    // character boundary.
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    ++chars;
  }
  return at;
}

}  // namespace

vorn::Result<std::vector<ScriptStep>> parse_person_script(std::string_view script) {
  std::vector<ScriptStep> steps;
  size_t number = 0;
  while (!script.empty()) {
    const size_t end = script.find('\n');
    std::string_view line = script.substr(0, end);
    script = end == std::string_view::npos ? std::string_view() : script.substr(end + 1);
    // Counted before blank and comment lines are skipped, so the number in an error matches the
    // line in the file.
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The trimmed text only decides whether the line is blank; parse_step gets the line with its
    // spaces, so an indented verb or "#" is refused.
    if (vorn::text::trim(line).empty() || line.front() == '#') continue;
    auto step = parse_step(line);
    if (!step) {
      return vorn::Error("line " + std::to_string(number) +
                         " of the script does not read: " + std::string(line));
    }
    steps.push_back(std::move(*step));
  }
  return steps;
}

vorn::Result<std::vector<Outgoing>> PersonScript::advance(RoomHost& host,
                                                          const vorn::Clock& clock) {
  std::vector<Outgoing> out;
  while (!done()) {
    // Set once per step and kept over later calls, since wait and await measure from the first
    // attempt.
    if (!started_) started_ = clock.now();
    VORN_ASSIGN_OR_RETURN(bool finished, play(steps_[next_], host, clock, out));
    if (!finished) break;
    ++next_;
    started_.reset();
    // Zero marks that no keystroke has been made, which also makes the old last_key_ and block_
    // irrelevant to the next keys step.
    typed_ = 0;
  }
  return out;
}

vorn::Result<bool> PersonScript::play(const ScriptStep& step, RoomHost& host,
                                      const vorn::Clock& clock, std::vector<Outgoing>& out) {
  const auto now = clock.now();
  switch (step.kind) {
    case ScriptStep::kWait:
      return now - *started_ >= step.ms;
    case ScriptStep::kType: {
      VORN_ASSIGN_OR_RETURN(auto update, host.type_paragraph(step.text, clock));
      out.push_back(std::move(update));
      return true;
    }
    case ScriptStep::kKeys: {
      // The first keystroke is due at once. A call plays at most one keystroke of a step, so a
      // late call does not catch up: after 450 ms with a gap of 150, one is typed.
      if (typed_ > 0 && now - last_key_ < step.ms) return false;
      const size_t end = keystroke_end(step.text, typed_);
      const std::string_view keys = std::string_view(step.text).substr(typed_, end - typed_);
      if (typed_ == 0) {
        VORN_ASSIGN_OR_RETURN(auto update, host.type_paragraph(keys, clock));
        out.push_back(std::move(update));
        // Later keystrokes go to this id, not to whichever paragraph is last by then.
        block_ = host.last_typed();
      } else {
        VORN_ASSIGN_OR_RETURN(auto update, host.type_at_end(block_, keys, clock));
        out.push_back(std::move(update));
      }
      typed_ = end;
      last_key_ = now;
      return typed_ == step.text.size();
    }
    case ScriptStep::kAwait: {
      VORN_ASSIGN_OR_RETURN(auto blocks, host.body());
      // Looked at before the time limit, so a paragraph found at exactly 30 s still counts.
      for (const auto& block : blocks) {
        if (block.text.starts_with(step.text)) return true;
      }
      if (now - *started_ >= kMaxAwait) {
        return vorn::Error("no paragraph started with \"" + step.text + "\" within " +
                           std::to_string(kMaxAwait.count()) + " s");
      }
      return false;
    }
    case ScriptStep::kAppend: {
      VORN_ASSIGN_OR_RETURN(auto blocks, host.body());
      // Does not wait for a match; a script that needs one puts an await before it.
      for (const auto& block : blocks) {
        if (!block.text.starts_with(step.prefix)) continue;
        VORN_ASSIGN_OR_RETURN(auto update, host.type_at_end(block.id, step.text, clock));
        out.push_back(std::move(update));
        return true;
      }
      return vorn::Error("no paragraph starts with \"" + step.prefix + "\"");
    }
  }
  return true;
}

}  // namespace vorn_room
