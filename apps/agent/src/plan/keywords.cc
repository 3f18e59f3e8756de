#include "apps/agent/src/plan/keywords.h"

#include <algorithm>
#include <array>
#include <deque>
#include <span>
#include <unordered_map>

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

// One candidate with its matched texts lower-cased once per plan rather than once
// per clause: an entry's action label, resource label and kind, or a recipe's
// description and name. The texts are views into the Candidates that hold it.
struct Candidate {
  const CatalogueEntry* entry = nullptr;
  const ListedRecipe* recipe = nullptr;
  std::array<std::string_view, 3> text_slots;
  size_t text_count = 0;
  std::string_view action_label;  // lower-cased; a recipe's name

  std::span<const std::string_view> texts() const { return {text_slots.data(), text_count}; }
  std::string_view resource_label() const { return text_slots[1]; }
  bool takes_words() const { return entry != nullptr && vorn_agent::takes_words(*entry); }
};

// The candidates with the lower-cased texts they view (the entries' and recipes' own
// texts, which must outlive them, or copies held here). Texts repeat (the action labels
// and kinds of a table's cells, the revision list), so each is lowered and held once.
class Candidates {
 public:
  Candidates(const std::vector<CatalogueEntry>& entries, const std::vector<ListedRecipe>& recipes) {
    list_.reserve(entries.size() + recipes.size());
    // A resource's actions are listed together: its label is lowered once for all of them.
    const CatalogueEntry* previous = nullptr;
    for (const auto& e : entries) {
      const std::string_view label = lowered(e.record.action_label);
      const std::string_view resource =
          previous && previous->record.resource_label == e.record.resource_label
              ? list_.back().resource_label()
              : lowered_once(e.record.resource_label);
      list_.push_back({&e, nullptr, {label, resource, lowered(e.record.resource_kind)}, 3, label});
      previous = &e;
    }
    for (const auto& r : recipes) {
      const std::string_view id = lowered(r.id);
      list_.push_back({nullptr, &r, {lowered(r.label), id, {}}, 2, id});
    }
  }
  Candidates(const Candidates&) = delete;
  Candidates& operator=(const Candidates&) = delete;

  const std::vector<Candidate>& list() const { return list_; }

 private:
  // Node-based: the lowered strings stay where they are as the map grows. A text that is
  // lower-case ASCII already (the kinds) is viewed where it is.
  std::string_view lowered(std::string_view text) {
    if (is_lower_ascii(text)) return text;
    auto it = lowered_.find(text);
    if (it == lowered_.end()) it = lowered_.emplace(text, text::lower(text)).first;
    return it->second;
  }
  // The same for a text that hardly repeats (resource labels): held without a lookup.
  std::string_view lowered_once(std::string_view text) {
    if (is_lower_ascii(text)) return text;
    return once_.emplace_back(text::lower(text));
  }
  static bool is_lower_ascii(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char c) {
      return (c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0x80;
    });
  }

  std::unordered_map<std::string_view, std::string> lowered_;
  std::deque<std::string> once_;  // grows without moving what it holds
  std::vector<Candidate> list_;
};

// Words spelt two ways: a person writes either, the labels use one.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kSpellings = {
    {{"center", "centre"}, {"color", "colour"}, {"gray", "grey"}, {"favorite", "favourite"}}};

// The other spelling of `word`, or empty.
std::string_view other_spelling(std::string_view word) {
  for (const auto& [a, b] : kSpellings) {
    if (word == a) return b;
    if (word == b) return a;
  }
  return {};
}

// How many clause words (repeats counted) occur, in either spelling, in at least one of
// the texts.
size_t score(const std::vector<std::string>& words, const Candidate& candidate) {
  size_t total = 0;
  for (const auto& word : words) {
    const std::string_view other = other_spelling(word);
    const auto texts = candidate.texts();
    if (std::any_of(texts.begin(), texts.end(), [&](std::string_view t) {
          return t.find(word) != std::string::npos ||
                 (!other.empty() && t.find(other) != std::string::npos);
        })) {
      ++total;
    }
  }
  return total;
}

using Tied = std::vector<const Candidate*>;

// The candidates that reach the highest non-zero score, in catalogue order.
Tied best_candidates(const std::vector<std::string>& words,
                     const std::vector<Candidate>& candidates) {
  Tied best;
  size_t best_score = 0;
  for (const auto& candidate : candidates) {
    size_t s = score(words, candidate);
    if (s == 0 || s < best_score) continue;
    if (s > best_score) best.clear();
    best_score = s;
    best.push_back(&candidate);
  }
  return best;
}

// Keeps the tied candidates with the highest `rank`; a tie it cannot narrow stays.
template <typename Rank>
void keep_best(Tied& tied, Rank rank) {
  size_t best = 0;
  for (const auto* c : tied) best = std::max(best, rank(*c));
  Tied kept;
  for (const auto* c : tied) {
    if (rank(*c) == best) kept.push_back(c);
  }
  tied = std::move(kept);
}

// A quoted phrase in the clause prefers entries that take words; its absence,
// those that do not. A filter that would leave nothing leaves the tie alone.
void prefer_by_quotes(Tied& tied, std::string_view clause) {
  bool has_phrase = quoted_phrase(clause).has_value();
  keep_best(tied,
            [&](const Candidate& c) -> size_t { return c.takes_words() == has_phrase ? 1 : 0; });
}

// The stop list drops "make", so "make bold" and "remove bold" score alike for
// "make the title bold": the label whose own words the clause names wins.
void prefer_named_labels(Tied& tied, std::string_view clause) {
  const std::string lowered = text::lower(clause);
  const auto pieces = text::split_non_alphanumeric(lowered);
  keep_best(tied, [&](const Candidate& c) -> size_t {
    size_t named = 0;
    for (auto word : text::split_non_alphanumeric(c.action_label)) {
      if (std::find(pieces.begin(), pieces.end(), word) != pieces.end()) ++named;
    }
    return named;
  });
}

// "first" to "tenth" as the digits a resource's label counts with ("Cell 1, 2").
std::string_view as_number(std::string_view word) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kOrdinals = {{
      {"first", "1"},
      {"second", "2"},
      {"third", "3"},
      {"fourth", "4"},
      {"fifth", "5"},
      {"sixth", "6"},
      {"seventh", "7"},
      {"eighth", "8"},
      {"ninth", "9"},
      {"tenth", "10"},
  }};
  for (const auto& [ordinal, digits] : kOrdinals) {
    if (word == ordinal) return digits;
  }
  return word;
}

// Entries that share a label differ in their resources: the one whose label the
// clause quotes whole wins, then the one with most of its label's words (digits and
// ordinals included) in the clause. So "delete the first row" picks a cell of row 1,
// and an answer that repeats a label from the question picks that entry.
void prefer_named_resources(Tied& tied, std::string_view clause) {
  const std::string lowered = text::lower(clause);
  std::vector<std::string_view> pieces;
  for (auto piece : text::split_non_alphanumeric(lowered)) pieces.push_back(as_number(piece));
  keep_best(tied, [&](const Candidate& c) -> size_t {
    if (c.entry == nullptr || c.resource_label().empty()) return 0;
    size_t named = lowered.find(c.resource_label()) != std::string::npos ? 1000 : 0;
    for (auto word : text::split_non_alphanumeric(c.resource_label())) {
      if (std::find(pieces.begin(), pieces.end(), word) != pieces.end()) ++named;
    }
    return named;
  });
}

// What the question calls each of the first tied candidates: entries sharing an
// action label are told apart by their resources' labels.
std::vector<std::string> question_labels(const Tied& tied) {
  const size_t shown = std::min(tied.size(), kAmbiguousLabels);
  std::vector<std::string> labels;
  for (size_t i = 0; i < shown; ++i) {
    const Candidate& c = *tied[i];
    bool shared = false;
    for (size_t j = 0; j < shown; ++j) {
      shared = shared || (j != i && tied[j]->action_label == c.action_label);
    }
    std::string label(c.action_label);
    if (shared && c.entry != nullptr && !c.entry->record.resource_label.empty()) {
      label += " (" + c.entry->record.resource_label + ")";
    }
    labels.push_back(std::move(label));
  }
  return labels;
}

std::string joined(const std::vector<std::string>& labels, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) out += separator;
    out += labels[i];
  }
  return out;
}

ClauseMatch match_lowered(std::string_view clause, const std::vector<Candidate>& candidates) {
  auto words = clause_words(clause);
  if (words.empty() || candidates.empty()) return {ClauseMatch::NoMatch{}};
  auto tied = best_candidates(words, candidates);
  if (tied.empty()) return {ClauseMatch::NoMatch{}};
  if (tied.size() > 1) prefer_by_quotes(tied, clause);
  if (tied.size() > 1) prefer_named_labels(tied, clause);
  if (tied.size() > 1) prefer_named_resources(tied, clause);
  // A recipe is the agent's own edit: it is taken only when it scores above every
  // operation the room publishes, so "put a table here" stays an inserted table.
  if (tied.size() > 1)
    keep_best(tied, [](const Candidate& c) -> size_t { return c.entry != nullptr; });
  if (tied.size() > 1) return {ClauseMatch::Ambiguous{question_labels(tied)}};
  const Candidate& chosen = *tied.front();
  if (chosen.recipe != nullptr) return {ClauseMatch::Match{nullptr, chosen.recipe, Json::object()}};
  if (!chosen.takes_words()) return {ClauseMatch::Match{chosen.entry, nullptr, Json::object()}};
  if (auto args = words_arguments(*chosen.entry, clause)) {
    return {ClauseMatch::Match{chosen.entry, nullptr, std::move(*args)}};
  }
  return {ClauseMatch::NeedsWords{chosen.entry->record.action_label}};
}

// Whether `text` starts with the ASCII separator `sep`, in any case.
bool starts_with_separator(std::string_view text, std::string_view sep) {
  if (text.size() < sep.size()) return false;
  for (size_t i = 0; i < sep.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != sep[i]) return false;
  }
  return true;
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
                              [&](std::string_view s) { return starts_with_separator(rest, s); });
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

ClauseMatch match_clause(std::string_view clause, const std::vector<CatalogueEntry>& entries,
                         const std::vector<ListedRecipe>& recipes) {
  return match_lowered(clause, Candidates(entries, recipes).list());
}

std::string clause_message(std::string_view clause, const ClauseMatch& match) {
  std::string text(clause);
  if (const auto* ambiguous = std::get_if<ClauseMatch::Ambiguous>(&match.value)) {
    return text + " \u2014 that could mean " + joined(ambiguous->labels, " or ") + ". Which one?";
  }
  if (const auto* needs = std::get_if<ClauseMatch::NeedsWords>(&match.value)) {
    return text + " \u2014 " + text::lower(needs->label) + " needs the words to use, in quotes";
  }
  return text;
}

std::vector<ExecutionStep> keyword_plan(std::string_view instruction,
                                        const std::vector<CatalogueEntry>& entries,
                                        const std::vector<ListedRecipe>& recipes) {
  // An undo is the agent's own business: no operation of the room is matched for it.
  if (undo_request(instruction))
    return {{PlannedStep{PlannedStep::RecipeStep{Recipe::kUndo}}, false}};
  std::vector<ExecutionStep> steps;
  const Candidates candidates(entries, recipes);
  for (const auto& clause : split_clauses(instruction)) {
    auto match = match_lowered(clause, candidates.list());
    const auto* matched = std::get_if<ClauseMatch::Match>(&match.value);
    if (matched == nullptr) {
      steps.push_back({PlannedStep::pending_text(clause_message(clause, match)), false});
      continue;
    }
    const std::string name = matched->recipe ? matched->recipe->id : operation_id(*matched->entry);
    auto bound = bind_step(name, &matched->arguments, clause, entries);
    if (auto* error = std::get_if<BindError>(&bound)) {
      steps.push_back({PlannedStep::pending_text(error->debug()), false});
    } else {
      const bool consumes = matched->entry && matched->entry->record.consumes_content();
      steps.push_back({std::move(std::get<PlannedStep>(bound)), consumes});
    }
  }
  return steps;
}

}  // namespace vorn_agent
