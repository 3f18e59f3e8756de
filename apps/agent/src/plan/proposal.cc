/*
 * Puts a decided plan into one sentence for a person to approve, and later tests whether its steps
 * can still be bound. Both functions look operations up in the offers the caller passes, so the
 * same steps can read differently, or stop binding, once those offers change. The steps themselves
 * are left untouched.
 */
#include "apps/agent/src/plan/proposal.h"

#include "host/common/text.h"

namespace vorn_agent {
namespace {

// What a recipe does, as the middle of a sentence.
std::string_view recipe_words(Recipe recipe) {
  switch (recipe) {
    case Recipe::kTable:
      return "turn the bullets above this line into a table";
    case Recipe::kCaption:
      return "add a caption under the first image";
    case Recipe::kHeading:
      return "give the draft a title and section headings";
    case Recipe::kUndo:
      return "take back my last run here";
  }
  return "use a recipe";
}

std::string step_words(const ExecutionStep& step, const std::vector<CatalogueEntry>& offers) {
  if (const auto* recipe = step.step.recipe()) return std::string(recipe_words(recipe->recipe));
  if (const auto* pending = step.step.pending()) {
    return "tell you I can't \"" + pending->text + "\"";
  }
  // With the other two alternatives ruled out the variant holds an Action, so the pointer can be
  // dereferenced.
  const PlannedStep::Action& action = *step.step.action();
  const CatalogueEntry* entry = find_entry(offers, action.operation);
  // An operation missing from the offers is still named, by its raw id, so the sentence keeps a
  // part for it.
  if (entry == nullptr) return "do " + action.operation;
  std::string words =
      vorn::text::to_lower(entry->record.action_label) + " on " + entry->record.resource_label;
  // Only string arguments are spoken: {"value": "Hi", "count": 3} adds ` with value "Hi"` and
  // leaves the number out.
  for (const auto& [key, value] : action.arguments.items()) {
    if (value.is_string()) words += " with " + key + " \"" + value.get<std::string>() + "\"";
  }
  return words;
}

}  // namespace

std::string proposal_sentence(const std::vector<ExecutionStep>& steps,
                              const std::vector<CatalogueEntry>& offers, std::string_view name) {
  std::string sentence = "I would ";
  for (size_t i = 0; i < steps.size(); ++i) {
    if (i > 0) sentence += ", then ";
    sentence += step_words(steps[i], offers);
  }
  if (steps.empty()) sentence += "do nothing";
  return sentence + " \u2014 say \"" + std::string(name) +
         ": go\" to carry it out, or edit the instruction.";
}

std::optional<std::string> first_unbound_step(const std::vector<ExecutionStep>& steps,
                                              const std::vector<CatalogueEntry>& offers,
                                              std::string_view instruction) {
  for (const ExecutionStep& step : steps) {
    const PlannedStep::Action* action = step.step.action();
    // Recipes and pending texts refer to no catalogue entry, so a change in the offers cannot
    // unbind them.
    if (action == nullptr) continue;
    // Binding took the confirmation out of the arguments, so it is put back before binding again;
    // without it, an entry that asks for confirmation would not match. The work is done on a copy,
    // which keeps the proposed step as it was.
    Json arguments = action->arguments;
    using Kind = vorn_actions::Confirmation::Kind;
    if (action->confirmation.kind == Kind::kConfirm) arguments["confirm"] = true;
    if (action->confirmation.kind == Kind::kPhrase) {
      arguments["confirmation_phrase"] = action->confirmation.phrase;
    }
    auto bound = bind_step(action->operation, &arguments, instruction, offers);
    if (std::holds_alternative<BindError>(bound)) return action->operation;
  }
  return std::nullopt;
}

}  // namespace vorn_agent
