/*
 * Recognises undo requests and go-ahead words by exact comparison, so the instruction must already
 * be in lower case. Both readers first drop outer space and closing marks through
 * without_end_mark. An undo request comes back without words when it means the latest run, and
 * with them when it names one.
 */
#include "apps/agent/src/plan/undo_request.h"

#include <array>

#include "host/common/text.h"

namespace vorn_agent {
namespace {

// The instruction without a closing full stop or exclamation mark.
std::string_view without_end_mark(std::string_view text) {
  // Trimming first exposes a mark that has space after it; the second trim removes space that
  // stood before the mark, so "undo it ! " becomes "undo it".
  text = vorn::text::trim(text);
  while (!text.empty() && (text.back() == '.' || text.back() == '!')) text.remove_suffix(1);
  return vorn::text::trim(text);
}

// Words in straight or curly double quotes lose them.
std::string_view unquoted(std::string_view words) {
  for (auto [open, close] : std::array<std::pair<std::string_view, std::string_view>, 2>{
           {{"\"", "\""}, {"\u201c", "\u201d"}}}) {
    // The length test keeps a lone quote mark, which both starts and ends with itself, from being
    // taken as a pair.
    if (words.size() >= open.size() + close.size() && words.starts_with(open) &&
        words.ends_with(close)) {
      return vorn::text::trim(words.substr(open.size(), words.size() - open.size() - close.size()));
    }
  }
  return words;
}

}  // namespace

std::optional<UndoRequest> undo_request(std::string_view instruction) {
  const std::string_view text = without_end_mark(instruction);
  constexpr std::string_view kUndo = "undo";
  if (!text.starts_with(kUndo)) return std::nullopt;
  const std::string_view rest = text.substr(kUndo.size());
  if (rest.empty()) return UndoRequest{};
  if (rest.front() != ' ') return std::nullopt;  // "undone", "undocumented"
  const std::string_view words = unquoted(vorn::text::trim(rest));
  for (std::string_view latest :
       {"that", "it", "this", "the last run", "the last one", "your last run", "last run"}) {
    if (words == latest) return UndoRequest{};
  }
  // Empty quotes end up here: `undo ""` names nothing to search for, so it counts as a plain undo.
  if (words.empty()) return UndoRequest{};
  return UndoRequest{std::string(words)};
}

bool is_go_ahead(std::string_view instruction) {
  const std::string_view text = without_end_mark(instruction);
  return text == "go" || text == "yes" || text == "do it" || text == "go ahead";
}

}  // namespace vorn_agent
