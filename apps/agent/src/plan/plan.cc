/*
 * Turns the JSON plan a model writes into steps that can be carried out, without running anything
 * itself. parse_plan checks the shape and accepts only ids that were returned earlier;
 * plan_to_steps then passes each named step to bind_step, which resolves it to pending text, a
 * recipe or a catalogue action with checked arguments. An action that consumes content is bound
 * without its value, which content_arguments fills in from the previous result. task_step takes
 * the same binding but applies stricter rules for unattended tasks.
 */
#include "apps/agent/src/plan/plan.h"

#include <string>

#include "host/actions/outcome.h"
#include "host/actions/params.h"
#include "host/common/log.h"
#include "host/common/text.h"

namespace vorn_agent {
namespace {

// These two limits are handed to take_chars, so a longer text is cut short and does not make the
// plan fail.
constexpr size_t kWhyChars = 200;
constexpr size_t kThenChars = 240;

// Takes words: declares parameters and does not consume produced content.
bool takes_words(const CatalogueEntry& entry) {
  return !entry.record.parameters.empty() && !entry.record.consumes_content();
}

// Only success or failure is kept; the bound result is dropped and the JSON itself travels on in
// the step.
vorn::Status check_arguments(const CatalogueEntry& entry, const Json& arguments) {
  VORN_TRY(vorn_actions::params::bind_json(entry.record.parameters, arguments));
  return {};
}

// The arguments a step starts from, before confirmation metadata is taken out.
std::variant<Json, BindError> initial_arguments(const CatalogueEntry& entry, const Json* given,
                                                std::string_view instruction) {
  // An object that was supplied always wins, even an empty one, so quoted words are looked for
  // only when there is none. The copy lets bind_step erase members without touching the caller's
  // JSON.
  if (given != nullptr && given->is_object()) return *given;
  // Actions without parameters need nothing, and content for the consuming ones arrives later, so
  // both start from an empty object.
  if (!takes_words(entry)) return Json::object();
  if (auto words = words_arguments(entry, instruction)) return std::move(*words);
  return BindError::unusable(entry.record.action_label +
                             " requires structured arguments and neither the answer nor the "
                             "instruction supplied a valid object");
}

// Checks the arguments' confirmation metadata against the entry's policy.
std::variant<vorn_actions::Confirmation, BindError> step_confirmation(const CatalogueEntry& entry,
                                                                      const Json& arguments) {
  const auto& policy = entry.record.confirmation;
  const auto& label = entry.record.action_label;
  switch (policy.kind) {
    case vorn_actions::Confirmation::Kind::kNone:
      return vorn_actions::Confirmation::none();
    case vorn_actions::Confirmation::Kind::kConfirm: {
      auto it = arguments.find("confirm");
      // Only the JSON boolean true is accepted; the string "true" or the number 1 compares
      // unequal.
      if (it == arguments.end() || *it != Json(true)) {
        return BindError::unusable(label + " requires `confirm: true`");
      }
      return vorn_actions::Confirmation::confirm();
    }
    case vorn_actions::Confirmation::Kind::kPhrase: {
      auto it = arguments.find("confirmation_phrase");
      // The comparison is exact: letter case and surrounding spaces count.
      if (it == arguments.end() || !it->is_string() || it->get<std::string>() != policy.phrase) {
        return BindError::unusable(label + " requires the exact confirmation phrase");
      }
      return policy;
    }
  }
  return vorn_actions::Confirmation::none();
}

}  // namespace

// Seeding the set with "none" lets a plan use it before any listing has been made, since
// parse_plan refuses whatever is not in the set.
ReturnedIds initial_returned_ids() { return {"none"}; }

std::string_view recipe_name(Recipe recipe) {
  switch (recipe) {
    case Recipe::kTable:
      return "table";
    case Recipe::kCaption:
      return "caption";
    case Recipe::kHeading:
      return "heading";
    case Recipe::kUndo:
      return "undo";
  }
  return "table";
}

// Inverts recipe_name by trying each recipe, so names are spelled in one place. A new recipe must
// be added to this list as well as to the switch, or bind_step will look its name up in the
// catalogue instead.
std::optional<Recipe> recipe_named(std::string_view name) {
  for (auto recipe : {Recipe::kTable, Recipe::kCaption, Recipe::kHeading, Recipe::kUndo}) {
    if (recipe_name(recipe) == name) return recipe;
  }
  return std::nullopt;
}

std::string BindError::debug() const {
  const char* variant = kind == Kind::kNotExported ? "NotExported" : "Unusable";
  return std::string(variant) + "(" + vorn::log::quoted(text) + ")";
}

// The first bad step rejects the whole plan, so no partial plan is returned. Steps are checked
// before the count, which means that a long plan with a bad step reports the bad step.
vorn::Result<Plan> parse_plan(const Json& input, const ReturnedIds& returned, size_t step_cap) {
  if (!input.is_object()) return vorn::Error("the plan named no steps");
  auto steps = input.find("steps");
  if (steps == input.end() || !steps->is_array()) return vorn::Error("the plan named no steps");
  Plan plan;
  for (const auto& element : *steps) {
    // The conditional avoids a lookup in an element that is not an object, and the test below
    // returns before op is read in that case.
    auto op = element.is_object() ? element.find("operation") : element.end();
    if (!element.is_object() || op == element.end() || !op->is_string()) {
      return vorn::Error("a step named no operation");
    }
    auto operation = op->get<std::string>();
    // Membership is tested against what was returned, not against the catalogue, so an id that
    // exists but was not listed is refused here.
    if (!returned.contains(operation)) {
      return vorn::Error("named " + vorn::log::quoted(operation) +
                         ", which no listing in this conversation returned");
    }
    // The object is required even for operations without arguments, which must pass {}.
    auto args = element.find("arguments");
    if (args == element.end() || !args->is_object()) {
      return vorn::Error("step " + vorn::log::quoted(operation) + " supplied no argument object");
    }
    plan.steps.push_back({std::move(operation), *args});
  }
  if (plan.steps.empty()) return vorn::Error("the plan named nothing to do");
  // A plan of exactly step_cap steps is accepted: with a cap of 3, three steps pass and four fail.
  // The text in "then" is not counted.
  if (plan.steps.size() > step_cap) {
    return vorn::Error("named " + std::to_string(plan.steps.size()) +
                       " operations, more than the " + std::to_string(step_cap) +
                       " one instruction may be read as asking for");
  }
  // A missing "why" or one that is not a string is ignored, as is "then" below, because neither is
  // needed to carry out the steps.
  if (auto why = input.find("why"); why != input.end() && why->is_string()) {
    plan.why = vorn::text::take_chars(why->get_ref<const std::string&>(), kWhyChars);
  }
  if (auto then = input.find("then"); then != input.end() && then->is_string()) {
    // Trimming first keeps leading blanks from using up the limit and leaves a blank text as no
    // follow-up at all.
    auto trimmed = vorn::text::trim(then->get_ref<const std::string&>());
    if (!trimmed.empty()) plan.then = std::string(vorn::text::take_chars(trimmed, kThenChars));
  }
  return plan;
}

// Names are resolved in a fixed order: "none", then recipes, then the catalogue, so a catalogue id
// equal to a recipe name would not be reached. The first two ignore the arguments. An id that
// parse_plan accepted can still be absent here, because the set of returned ids and the catalogue
// are separate inputs.
BindResult bind_step(std::string_view name, const Json* arguments, std::string_view instruction,
                     const std::vector<CatalogueEntry>& catalogue) {
  if (name == "none") return PlannedStep::pending_text(std::string(instruction));
  if (auto recipe = recipe_named(name)) return PlannedStep{PlannedStep::RecipeStep{*recipe}};
  const CatalogueEntry* entry = find_entry(catalogue, name);
  if (entry == nullptr) return BindError::not_exported(std::string(name));

  auto initial = initial_arguments(*entry, arguments, instruction);
  if (auto* error = std::get_if<BindError>(&initial)) return std::move(*error);
  Json args = std::move(std::get<Json>(initial));

  auto confirmation = step_confirmation(*entry, args);
  if (auto* error = std::get_if<BindError>(&confirmation)) return std::move(*error);
  // Both members must go after step_confirmation has read them and before check_arguments runs, so
  // that the check and the stored step see the action's own arguments alone.
  args.erase("confirm");
  args.erase("confirmation_phrase");

  // A consuming action cannot be checked yet, as its value does not exist until the previous step
  // has run.
  if (!entry->record.consumes_content()) {
    if (auto checked = check_arguments(*entry, args); !checked.ok()) {
      return BindError::unusable(checked.error().message());
    }
  }
  return PlannedStep{
      PlannedStep::Action{operation_id(*entry), std::move(args),
                          std::move(std::get<vorn_actions::Confirmation>(confirmation))}};
}

// One step that fails to bind discards those already bound. Two named steps plus a "then" text
// give three execution steps, the last of them pending text.
std::variant<std::vector<ExecutionStep>, BindError> plan_to_steps(
    const Plan& plan, std::string_view instruction, const std::vector<CatalogueEntry>& catalogue) {
  std::vector<ExecutionStep> steps;
  for (const auto& named : plan.steps) {
    auto bound = bind_step(named.operation, &named.arguments, instruction, catalogue);
    if (auto* error = std::get_if<BindError>(&bound)) return std::move(*error);
    auto& step = std::get<PlannedStep>(bound);
    // bind_step does not hand back the entry, so it is looked up again for its content flag.
    // Recipes and pending text have no action, and their flag stays false.
    const CatalogueEntry* entry = step.action() ? find_entry(catalogue, named.operation) : nullptr;
    steps.push_back({std::move(step), entry != nullptr && entry->record.consumes_content()});
  }
  if (plan.then) steps.push_back({PlannedStep::pending_text(*plan.then), false});
  return steps;
}

// Resources take precedence over denoted content: a single resource that yields no hash is an
// error, even if denoted content is present. Denoted content is used when the previous result has
// no resources. Arguments of an action that does not consume content pass through unchanged.
vorn::Result<Json> content_arguments(bool consumes_content, const Json& arguments,
                                     const PreviousResult* previous) {
  if (!consumes_content) return arguments;
  if (previous == nullptr) {
    return vorn::Error("a content-consuming action has no preceding action result");
  }
  std::string value;
  if (previous->resources.size() == 1) {
    auto hash = vorn_actions::outcome::content_hash(previous->resources.front());
    if (!hash)
      return vorn::Error("the previous action produced a resource that is not vorn.content");
    value = std::move(*hash);
  } else if (previous->resources.size() > 1) {
    return vorn::Error("the previous action must produce exactly one content resource");
  } else if (previous->denoted_content) {
    value = *previous->denoted_content;
  } else {
    return vorn::Error("the previous action produced no content resource");
  }
  Json out = arguments.is_object() ? arguments : Json::object();
  // This overwrites a "value" that the arguments may already hold, so the content comes from the
  // previous result and not from the model.
  out["value"] = std::move(value);
  return out;
}

// Accepts a narrower set than plan_to_steps: recipes, "none", actions without a provider and
// actions that need confirmation are all refused.
vorn::Result<TaskStep> task_step(std::string_view name, const Json& arguments,
                                 std::string_view instruction,
                                 const std::vector<CatalogueEntry>& catalogue) {
  auto bound = bind_step(name, &arguments, instruction, catalogue);
  if (auto* error = std::get_if<BindError>(&bound)) {
    return vorn::Error("Model selected an unavailable action: " + error->debug());
  }
  const auto* action = std::get<PlannedStep>(bound).action();
  if (action == nullptr) return vorn::Error("Model task plans must name broker-published actions");
  // Supplying `confirm: true` does not help here: it lets bind_step succeed, but the bound step
  // then carries a confirmation and is turned down.
  if (action->confirmation.kind != vorn_actions::Confirmation::Kind::kNone) {
    return vorn::Error("An unattended task cannot satisfy an interactive confirmation");
  }
  const CatalogueEntry* entry = find_entry(catalogue, action->operation);
  if (entry == nullptr) return vorn::Error("The planned action is no longer published");
  // This must come before the provider is dereferenced in the result below.
  if (!entry->origin.provider) return vorn::Error("Tasks cannot invoke a local-only action");
  const auto& record = entry->record;
  if (record.confirmation.kind != vorn_actions::Confirmation::Kind::kNone) {
    return vorn::Error("Tasks cannot invoke an action requiring human confirmation");
  }
  if (!record.consumes_content()) {
    if (auto checked = check_arguments(*entry, action->arguments); !checked.ok()) {
      return vorn::Error("The planned action arguments are invalid: " + checked.error().message());
    }
  }
  // The members are filled by position, so their order has to follow the declaration of TaskStep.
  // Several neighbours are strings, and swapping them would still compile.
  return TaskStep{entry->app,
                  record.resource_id,
                  record.resource_kind,
                  record.resource_label,
                  record.action_key,
                  record.action_label,
                  *entry->origin.provider,
                  action->arguments,
                  record.consumes_content()};
}

// Returns the phrase only if straight and curly quotes together yield exactly one. Two phrases are
// ambiguous and give nullopt, even when their text is the same; blank ones are not counted.
std::optional<std::string> quoted_phrase(std::string_view clause) {
  std::vector<std::string_view> phrases;
  auto collect = [&](std::string_view piece) {
    auto trimmed = vorn::text::trim(piece);
    if (!trimmed.empty()) phrases.push_back(trimmed);
  };
  // Straight quotes count only when they pair up.
  std::vector<std::string_view> pieces;
  for (size_t start = 0;;) {
    size_t quote = clause.find('"', start);
    pieces.push_back(clause.substr(start, quote == std::string_view::npos ? quote : quote - start));
    if (quote == std::string_view::npos) break;
    start = quote + 1;
  }
  // Splitting at each quote puts the quoted text at odd indexes, and an odd number of pieces means
  // an even number of quotes. `name it "Q3" now` gives three pieces with Q3 at index 1, while `a
  // 5" pipe` gives two and is ignored.
  if (pieces.size() % 2 == 1) {
    for (size_t i = 1; i < pieces.size(); i += 2) collect(pieces[i]);
  }
  constexpr std::string_view kOpen = "\u201C", kClose = "\u201D";
  for (size_t pos = 0;;) {
    size_t open = clause.find(kOpen, pos);
    if (open == std::string_view::npos) break;
    // Each curly quote takes several bytes in UTF-8, so the scan advances by its size and not by
    // one.
    size_t inner = open + kOpen.size();
    size_t close = clause.find(kClose, inner);
    // An opening quote that is never closed ends the scan but keeps the phrases found before it.
    if (close == std::string_view::npos) break;
    collect(clause.substr(inner, close - inner));
    pos = close + kClose.size();
  }
  if (phrases.size() != 1) return std::nullopt;
  return std::string(phrases.front());
}

// Works only when there is exactly one parameter and it holds text or a secret, since otherwise it
// is unclear where the phrase belongs. With a parameter named title, the clause `rename it to
// "Budget"` gives {"title": "Budget"}. When this returns nullopt, initial_arguments reports the
// action as unusable.
std::optional<Json> words_arguments(const CatalogueEntry& entry, std::string_view clause) {
  const auto& params = entry.record.parameters;
  if (params.size() != 1) return std::nullopt;
  auto kind = params.front().kind();
  if (kind != vorn_actions::ParamKind::kText && kind != vorn_actions::ParamKind::kSecret) {
    return std::nullopt;
  }
  auto phrase = quoted_phrase(clause);
  if (!phrase) return std::nullopt;
  Json args = Json::object();
  args[params.front().name()] = std::move(*phrase);
  return args;
}

}  // namespace vorn_agent
