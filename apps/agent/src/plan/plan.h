// Plans and planned steps: what a decider (the model's `plan` answer or the
// keyword planner) names, and its binding to the catalogue of one instruction.
//
// A decider names operations by their operation id. bind_step turns one name and
// its argument object into a PlannedStep the executor can carry out: an Action
// bound to a catalogue entry (confirmation metadata taken out of the arguments,
// the arguments checked against the entry's parameters), a built-in Recipe, or
// a Pending text to report instead of acting. Everything here is a value: a
// PlannedStep owns its texts and JSON and refers to nothing in the catalogue.
//
// The stricter checks of an unattended task (task_step) and the wiring of
// produced content into the next step (content_arguments) live here too.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "apps/agent/src/catalogue/catalogue_entry.h"
#include "host/actions/contract.h"
#include "host/actions/json.h"
#include "host/common/error.h"

namespace vorn_agent {

using Json = vorn_actions::Json;

// The most steps one instruction may be read as asking for.
inline constexpr size_t kStepCap = 8;

// Operation ids a listing has shown in this conversation, byte-wise ordered.
// A conversation starts it as {"none"} (initial_returned_ids).
using ReturnedIds = std::set<std::string>;
ReturnedIds initial_returned_ids();

// The model's answer, read from the input of its `plan` tool call.
struct Plan {
  struct Step {
    std::string operation;
    Json arguments;  // an object
  };
  std::vector<Step> steps;
  std::string why;                  // at most 200 characters; empty when not given
  std::optional<std::string> then;  // trimmed, at most 240 characters; never empty
};

enum class Recipe { kTable, kCaption, kHeading, kUndo };

// "table", "caption", "heading"; and back (nullopt for any other name).
std::string_view recipe_name(Recipe recipe);
std::optional<Recipe> recipe_named(std::string_view name);

struct PlannedStep {
  struct Action {
    std::string operation;  // the operation id of a catalogue entry
    Json arguments;         // an object, without "confirm" / "confirmation_phrase"
    // What the step confirms: none, Confirm ("confirmed") or the exact phrase. It
    // matches an entry exactly when it equals the entry's confirmation policy.
    vorn_actions::Confirmation confirmation;
  };
  struct RecipeStep {
    Recipe recipe;
  };
  struct Pending {
    std::string text;
  };

  std::variant<Action, RecipeStep, Pending> value;

  const Action* action() const { return std::get_if<Action>(&value); }
  const RecipeStep* recipe() const { return std::get_if<RecipeStep>(&value); }
  const Pending* pending() const { return std::get_if<Pending>(&value); }

  static PlannedStep pending_text(std::string text) { return {Pending{std::move(text)}}; }
};

// A step as the executor takes it: with the consumes_content flag of its entry
// (false for anything but a bound Action).
struct ExecutionStep {
  PlannedStep step;
  bool consumes_content = false;
};

struct BindError {
  enum class Kind { kNotExported, kUnusable };
  Kind kind;
  std::string text;  // the operation name (kNotExported) or the reason (kUnusable)

  static BindError not_exported(std::string name) { return {Kind::kNotExported, std::move(name)}; }
  static BindError unusable(std::string reason) { return {Kind::kUnusable, std::move(reason)}; }

  // `NotExported("…")` / `Unusable("…")`, the text quoted and escaped.
  std::string debug() const;
};

using BindResult = std::variant<PlannedStep, BindError>;

// Reads the `plan` tool's input. The error's message is the refusal text, e.g.
// "named \"x\", which no listing in this conversation returned".
vorn::Result<Plan> parse_plan(const Json& input, const ReturnedIds& returned,
                              size_t step_cap = kStepCap);

// Binds one named operation. `arguments` null means none were given.
BindResult bind_step(std::string_view name, const Json* arguments, std::string_view instruction,
                     const std::vector<CatalogueEntry>& catalogue);

// Binds every step of `plan` in order; the first BindError ends it. A plan with a
// `then` gets one more Pending step carrying it.
std::variant<std::vector<ExecutionStep>, BindError> plan_to_steps(
    const Plan& plan, std::string_view instruction, const std::vector<CatalogueEntry>& catalogue);

// What the last performed operation of a sequence produced.
struct PreviousResult {
  std::vector<std::string> resources;          // ids of the produced resources
  std::optional<std::string> denoted_content;  // what the target application now denotes
};

// The arguments to send for a step: as given, or, for a step that consumes
// content, with "value" set to the content the previous result produced. The
// error's message is the refusal text.
vorn::Result<Json> content_arguments(bool consumes_content, const Json& arguments,
                                     const PreviousResult* previous);

// An unattended task's step: a broker-published action it may invoke as is.
struct TaskStep {
  std::string app;
  std::string resource_id;
  std::string resource_kind;
  std::string resource_label;
  std::string action_key;
  std::string action_label;
  uint64_t provider = 0;
  Json arguments;
  bool consumes_content = false;
};

// bind_step plus the task rules. The error's message is the text the task
// reports, e.g. "Tasks cannot invoke a local-only action".
vorn::Result<TaskStep> task_step(std::string_view name, const Json& arguments,
                                 std::string_view instruction,
                                 const std::vector<CatalogueEntry>& catalogue);

// The clause's one quoted phrase ("…" pairs and “…” pairs together), trimmed;
// nullopt with none or with two or more.
std::optional<std::string> quoted_phrase(std::string_view clause);

// {"<param>": "<phrase>"} when the entry declares exactly one parameter, of kind
// text or secret, and the clause has a quoted phrase; otherwise nullopt.
std::optional<Json> words_arguments(const CatalogueEntry& entry, std::string_view clause);

}  // namespace vorn_agent
