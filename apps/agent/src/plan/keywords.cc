#include "apps/agent/src/plan/keywords.h"

#include <algorithm>
#include <array>

#include "apps/agent/src/plan/text_util.h"
#include "apps/agent/src/plan/undo_request.h"
#include "host/common/text.h"
#include "host/common/utf8.h"

namespace vorn_agent {
namespace {

// Only the entries of three or more characters can matter: shorter words are
// dropped before the stop list is consulted. Kept whole so the table reads as
// the vocabulary it is.
constexpr std::array<std::string_view, 38> kStopWords = {
    "the", "this", "that", "a",      "an",   "and",  "or",    "to",    "of", "in",
    "on",  "for",  "with", "please", "can",  "you",  "could", "would", "it", "its",
    "my",  "our",  "me",   "us",     "into", "from", "at",    "by",    "as", "is",
    "are", "be",   "do",   "does",   "make", "made", "up",    "out"};

// Tried in this order at every position, so the longer forms win.
constexpr std::array<std::string_view, 6> kClauseSeparators = {
    ", and then ", " and then ", ", then ", " then ", ", and ", " and "};

constexpr std::string_view kOpenCurly = "\u201C";
constexpr std::string_view kCloseCurly = "\u201D";
constexpr size_t kAmbiguousLabels = 4;

bool is_stop_word(std::string_view word) {
  return std::find(kStopWords.begin(), kStopWords.end(), word) != kStopWords.end();
}

bool takes_words(const CatalogueEntry& entry) {
  return !entry.record.parameters.empty() && !entry.record.consumes_content();
}

// An entry's three matched texts, lower-cased once per plan rather than once
// per clause.
struct LoweredEntry {
  const CatalogueEntry* entry;
  std::array<std::string, 3> texts;  // action label, resource label, resource kind
};

std::vector<LoweredEntry> lower_entries(const std::vector<CatalogueEntry>& entries) {
  std::vector<LoweredEntry> lowered;
  lowered.reserve(entries.size());
  for (const auto& e : entries) {
    lowered.push_back({&e,
                       {text::lower(e.record.action_label), text::lower(e.record.resource_label),
                        text::lower(e.record.resource_kind)}});
  }
  return lowered;
}

// How many clause words (repeats counted) occur in at least one of the texts.
size_t score(const std::vector<std::string>& words, const LoweredEntry& entry) {
  size_t total = 0;
  for (const auto& word : words) {
    if (std::any_of(entry.texts.begin(), entry.texts.end(),
                    [&](const std::string& t) { return t.find(word) != std::string::npos; })) {
      ++total;
    }
  }
  return total;
}

// The entries that reach the highest non-zero score, in catalogue order.
std::vector<const CatalogueEntry*> best_entries(const std::vector<std::string>& words,
                                                const std::vector<LoweredEntry>& entries) {
  std::vector<const CatalogueEntry*> best;
  size_t best_score = 0;
  for (const auto& entry : entries) {
    size_t s = score(words, entry);
    if (s == 0 || s < best_score) continue;
    if (s > best_score) best.clear();
    best_score = s;
    best.push_back(entry.entry);
  }
  return best;
}

// A quoted phrase in the clause prefers entries that take words; its absence,
// those that do not. A filter that would leave nothing leaves the tie alone.
void prefer_by_quotes(std::vector<const CatalogueEntry*>& tied, std::string_view clause) {
  bool has_phrase = quoted_phrase(clause).has_value();
  std::vector<const CatalogueEntry*> kept;
  for (const auto* entry : tied) {
    if (takes_words(*entry) == has_phrase) kept.push_back(entry);
  }
  if (!kept.empty()) tied = std::move(kept);
}

std::string lowercase_joined(const std::vector<std::string>& labels, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) out += separator;
    out += text::lower(labels[i]);
  }
  return out;
}

ClauseMatch match_lowered(std::string_view clause, const std::vector<LoweredEntry>& entries) {
  auto words = clause_words(clause);
  if (words.empty() || entries.empty()) return {ClauseMatch::NoMatch{}};
  auto tied = best_entries(words, entries);
  if (tied.empty()) return {ClauseMatch::NoMatch{}};
  if (tied.size() > 1) prefer_by_quotes(tied, clause);
  if (tied.size() > 1) {
    ClauseMatch::Ambiguous ambiguous;
    for (size_t i = 0; i < tied.size() && i < kAmbiguousLabels; ++i) {
      ambiguous.labels.push_back(tied[i]->record.action_label);
    }
    return {std::move(ambiguous)};
  }
  const CatalogueEntry* chosen = tied.front();
  if (!takes_words(*chosen)) return {ClauseMatch::Match{chosen, Json::object()}};
  if (auto args = words_arguments(*chosen, clause)) {
    return {ClauseMatch::Match{chosen, std::move(*args)}};
  }
  return {ClauseMatch::NeedsWords{chosen->record.action_label}};
}

}  // namespace

std::vector<std::string> split_clauses(std::string_view text) {
  std::vector<std::string> clauses;
  auto keep = [&](std::string_view piece) {
    auto trimmed = vorn::text::trim(piece);
    if (!trimmed.empty()) clauses.emplace_back(trimmed);
  };
  bool in_straight = false;
  bool in_curly = false;
  size_t piece_start = 0;
  for (size_t pos = 0; pos < text.size();) {
    std::string_view rest = text.substr(pos);
    if (rest.front() == '"') {
      in_straight = !in_straight;
      ++pos;
      continue;
    }
    if (rest.starts_with(kOpenCurly)) {
      in_curly = true;
      pos += kOpenCurly.size();
      continue;
    }
    if (rest.starts_with(kCloseCurly)) in_curly = false;
    if (!in_straight && !in_curly) {
      auto sep = std::find_if(kClauseSeparators.begin(), kClauseSeparators.end(),
                              [&](std::string_view s) { return rest.starts_with(s); });
      if (sep != kClauseSeparators.end()) {
        keep(text.substr(piece_start, pos - piece_start));
        pos += sep->size();
        piece_start = pos;
        continue;
      }
    }
    ++pos;
  }
  keep(text.substr(piece_start));
  return clauses;
}

std::vector<std::string> clause_words(std::string_view clause) {
  std::string lower = text::lower(clause);
  std::vector<std::string> words;
  for (auto piece : text::split_non_alphanumeric(lower)) {
    if (vorn::utf8::char_count(piece) >= 3 && !is_stop_word(piece)) words.emplace_back(piece);
  }
  return words;
}

ClauseMatch match_clause(std::string_view clause, const std::vector<CatalogueEntry>& entries) {
  return match_lowered(clause, lower_entries(entries));
}

std::string clause_message(std::string_view clause, const ClauseMatch& match) {
  std::string text(clause);
  if (const auto* ambiguous = std::get_if<ClauseMatch::Ambiguous>(&match.value)) {
    return text + " \u2014 that could mean " + lowercase_joined(ambiguous->labels, " or ") +
           ". Which one?";
  }
  if (const auto* needs = std::get_if<ClauseMatch::NeedsWords>(&match.value)) {
    return text + " \u2014 " + text::lower(needs->label) + " needs the words to use, in quotes";
  }
  return text;
}

std::vector<ExecutionStep> keyword_plan(std::string_view instruction,
                                        const std::vector<CatalogueEntry>& entries) {
  // An undo is the agent's own business: no operation of the room is matched for it.
  if (undo_request(instruction))
    return {{PlannedStep{PlannedStep::RecipeStep{Recipe::kUndo}}, false}};
  std::vector<ExecutionStep> steps;
  const auto lowered = lower_entries(entries);
  for (const auto& clause : split_clauses(instruction)) {
    auto match = match_lowered(clause, lowered);
    const auto* matched = std::get_if<ClauseMatch::Match>(&match.value);
    if (matched == nullptr) {
      steps.push_back({PlannedStep::pending_text(clause_message(clause, match)), false});
      continue;
    }
    auto bound = bind_step(operation_id(*matched->entry), &matched->arguments, clause, entries);
    if (auto* error = std::get_if<BindError>(&bound)) {
      steps.push_back({PlannedStep::pending_text(error->debug()), false});
    } else {
      steps.push_back(
          {std::move(std::get<PlannedStep>(bound)), matched->entry->record.consumes_content()});
    }
  }
  return steps;
}

}  // namespace vorn_agent
