/*
 * Turns a view of the room into the three discovery answers, built up as plain text. Small helpers
 * test or render one application, operation or recipe, and the public functions at the end walk
 * the catalogue first and the recipes after it. list_applications and list_operations also grow
 * the ReturnedIds set they are handed, adding an id in the same pass that prints it. ResourceFacts
 * is filled beforehand through add and is read through find when an operation is described.
 */
#include "apps/agent/src/plan/listing.h"

#include <algorithm>
#include <optional>
#include <set>

#include "apps/agent/src/plan/text_util.h"
#include "host/actions/contract.h"
#include "host/common/text.h"

namespace vorn_agent {
namespace {

using vorn_actions::Json;

// summarize leaves entries of this resource kind out of an application's operation count, and such
// entries do not mark the application as open.
constexpr std::string_view kOpenerKind = "applications.app";

// A missing key, a value of another type and an input that is not an object all give nullopt, so
// callers cannot tell a malformed member from an absent one.
std::optional<std::string> string_member(const Json& input, const char* key) {
  if (!input.is_object()) return std::nullopt;
  auto it = input.find(key);
  if (it == input.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::string plural(size_t count) { return count == 1 ? "" : "s"; }

// The replace handler turns invalid UTF-8 into U+FFFD, where the default strict handler would
// throw. The indent of -1 keeps the JSON on one line.
std::string dump(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// --- list_applications ---------------------------------------------------

struct AppSummary {
  std::string short_name;
  std::string display_name;
  bool open = false;
  size_t operations = 0;
  // Points into the room's catalogue, so a summary must not be kept longer than the RoomView it
  // came from. Null means that no entry of the application has an opener id.
  const CatalogueEntry* opener = nullptr;
};

// Merges three sources, since an application may appear in one and not in the others. The set
// drops duplicates and sorts, so list_applications answers in short-name order whatever order the
// inputs have.
std::vector<std::string> application_names(const RoomView& room) {
  std::set<std::string> names(room.apps.paired_apps.begin(), room.apps.paired_apps.end());
  for (const auto& entry : room.catalogue) names.insert(entry.app);
  for (const auto& app : room.apps.known_apps) names.insert(app.short_name);
  return {names.begin(), names.end()};
}

// Scans the whole catalogue for one name. With no replica and a single opener entry of kind
// kOpenerKind, the result is operations 0, open false and opener set; one more entry of another
// kind makes it operations 1 and open true.
AppSummary summarize(const std::string& name, const RoomView& room) {
  // The short name doubles as the display name unless the adapter table supplies one below.
  AppSummary app{name, name};
  for (const auto& known : room.apps.known_apps) {
    if (known.short_name == name) {
      app.display_name = known.display_name;
      break;
    }
  }
  app.open = std::find(room.apps.paired_apps.begin(), room.apps.paired_apps.end(), name) !=
             room.apps.paired_apps.end();
  for (const auto& entry : room.catalogue) {
    if (entry.app != name) continue;
    // An entry of any other kind counts as proof that the application is open, even when no
    // replica is paired.
    if (entry.record.resource_kind != kOpenerKind) {
      ++app.operations;
      app.open = true;
    }
    // The opener is recognised by its id, separately from the kind test above, and the first one
    // in catalogue order is kept.
    if (app.opener == nullptr && is_opener_id(operation_id(entry))) app.opener = &entry;
  }
  return app;
}

// Besides rendering the summary, this makes the opener nameable: a plan can use its id straight
// from this answer, without a list_operations call. An application that is neither open nor has an
// opener gets a closing remark instead of an id.
std::string application_line(const AppSummary& app, ReturnedIds& returned) {
  std::string line = app.display_name + " (" + app.short_name + ")";
  line += app.open ? " \u2014 open" : " \u2014 not open";
  line += ", exporting " + std::to_string(app.operations) + " operation" + plural(app.operations);
  if (app.operations != 0) {
    line += "; ask `list_operations` with application=\"" + app.short_name + "\" for them";
  }
  if (app.opener != nullptr) {
    auto id = operation_id(*app.opener);
    line += app.open ? ". Nothing is open in it, so none of what it can do is here to be named yet"
                     : ". None of what it can do is here to be named yet";
    line += " \u2014 opening it is what puts its operations on the list: `" + id + "`";
    if (app.opener->record.consumes_content()) {
      line +=
          ", which opens onto the content this room already denotes. Leave its argument null: "
          "that content is filled in from what is here";
    }
    // The id is moved from here, so this must stay after its last use in the line.
    returned.insert(std::move(id));
  } else if (!app.open) {
    line += ", and there is no opening it from here";
  }
  return line + ".\n";
}

// --- list_operations -----------------------------------------------------

struct OperationFilters {
  std::optional<std::string> application, resource, kind, search;  // search lower-cased

  bool any() const { return application || resource || kind || search; }

  // "application=…, search=…", in this fixed order.
  std::string describe() const {
    std::vector<std::string> parts;
    if (application) parts.push_back("application=" + *application);
    if (resource) parts.push_back("resource=" + *resource);
    if (kind) parts.push_back("kind=" + *kind);
    // This shows the lower-cased text, because read_filters has already replaced the original.
    if (search) parts.push_back("search=" + *search);
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) out += (i > 0 ? ", " : "") + parts[i];
    return out;
  }
};

// Only the search text is folded to lower case. The other three filters are later compared
// exactly, so their case matters.
OperationFilters read_filters(const Json& input) {
  OperationFilters filters{string_member(input, "application"), string_member(input, "resource"),
                           string_member(input, "kind"), string_member(input, "search")};
  if (filters.search) filters.search = text::lower(*filters.search);
  return filters;
}

// Every word of the search must occur somewhere in the text, in any order and also inside a longer
// word: "table ins" matches the label "Insert table". The caller must pass the search already
// lower-cased, since only the haystack is lowered here. The spaces between the fields stop a word
// from matching across two of them.
bool matches_search(const CatalogueEntry& entry, std::string_view search) {
  const auto& r = entry.record;
  std::string haystack =
      text::lower(operation_id(entry) + " " + r.action_label + " " + r.resource_label + " " +
                  r.resource_kind + " " + r.description.value_or(""));
  for (auto word : text::split_whitespace(search)) {
    if (haystack.find(word) == std::string::npos) return false;
  }
  return true;
}

// An absent filter lets the entry through, and those present must all hold. The resource filter is
// compared with the id, not the label. The search comes last, so its haystack is built only for
// entries that passed the exact comparisons.
bool passes(const CatalogueEntry& entry, const OperationFilters& f) {
  return (!f.application || entry.app == *f.application) &&
         (!f.resource || entry.record.resource_id == *f.resource) &&
         (!f.kind || entry.record.resource_kind == *f.kind) &&
         (!f.search || matches_search(entry, *f.search));
}

// Recipes have no catalogue entry, so the group constants stand in for application, resource and
// kind. A filter such as application="word-processor" therefore selects recipes together with that
// application's catalogue entries.
bool recipe_passes(const ListedRecipe& recipe, const OperationFilters& f) {
  if (f.application && *f.application != kRecipeApp) return false;
  if (f.resource && *f.resource != kRecipeGroupId) return false;
  if (f.kind && *f.kind != kRecipeGroupKind) return false;
  if (!f.search) return true;
  std::string haystack =
      text::lower(recipe.id + " " + recipe.label + " " + std::string(kRecipeGroupLabel) + " " +
                  std::string(kRecipeGroupKind) + " ");
  for (auto word : text::split_whitespace(*f.search)) {
    if (haystack.find(word) == std::string::npos) return false;
  }
  return true;
}

std::string operation_line(const CatalogueEntry& entry, const std::string& id) {
  const auto& r = entry.record;
  std::string line = "  " + id + " \u2014 " + r.action_label;
  // An unavailable operation stays listed with its reason, and its id is returned like the others.
  if (!r.availability.available) line += "; currently unavailable: " + r.availability.detail;
  // This test comes before the parameter count, so an operation that consumes content is not
  // advertised as taking structured arguments even if it declares parameters.
  if (r.consumes_content()) {
    line += "; takes what an earlier step produced, not words";
  } else if (!r.parameters.empty()) {
    line += "; takes " + std::to_string(r.parameters.size()) + " structured argument" +
            plural(r.parameters.size()) + " (ask `describe_operation` for the schema)";
  }
  return line + "\n";
}

// --- describe_operation --------------------------------------------------

std::string contract_line(const vorn_actions::door::SurveyRecord& r) {
  return "  contract: permission=" + std::string(vorn_actions::name(r.permission)) +
         "; risk=" + std::string(vorn_actions::name(r.risk)) +
         "; confirmation=" + vorn_actions::debug(r.confirmation) +
         "; retry=" + std::string(vorn_actions::name(r.retry)) +
         "; reversible=" + (r.reversible ? "true" : "false") +
         "; execution=" + vorn_actions::debug(r.execution) +
         "; result=" + vorn_actions::debug(r.result) + "\n";
}

std::string parameter_line(const vorn_actions::ActionParam& param) {
  std::string line =
      "    " + param.name() + ": " + std::string(vorn_actions::kind_name(param.kind())) +
      (param.required() ? " (required)" : " (optional)") + " \u2014 " + param.description();
  if (!param.choices().empty()) {
    line += "; choices: ";
    for (size_t i = 0; i < param.choices().size(); ++i) {
      line += (i > 0 ? ", " : "") + param.choices()[i];
    }
  }
  // The constraints are optional, and a null pointer means that the parameter has none.
  if (const Json* constraints = param.constraints()) line += "; constraints: " + dump(*constraints);
  return line + "\n";
}

// Parameters are listed even for an operation that consumes content, but the closing line then
// says that they are bound from the prior step. This matches content_arguments in plan.cc, which
// writes the "value" member itself.
std::string arguments_part(const vorn_actions::door::SurveyRecord& r) {
  if (r.parameters.empty()) return "  arguments: none. Pass {}.\n";
  std::string out = "  structured arguments:\n";
  for (const auto& param : r.parameters) out += parameter_line(param);
  out += r.consumes_content()
             ? "  arguments: produced content, not words. It must be bound from the prior step.\n"
             : "  Pass one JSON object containing exactly the parameters above.\n";
  return out;
}

// A recipe edits the document itself: it has no contract and takes no arguments.
std::string describe_recipe(const ListedRecipe& recipe) {
  return recipe.id + "\n  does: " + recipe.label + "\n  to: " + std::string(kRecipeGroupLabel) +
         " (" + std::string(kRecipeGroupKind) + ")\n  in: " + std::string(kRecipeApp) +
         "\n  availability: available\n  arguments: none. Pass {}.\n";
}

}  // namespace

void ResourceFacts::add(const std::vector<vorn_actions::Resource>& trees) {
  for (const auto& tree : trees) add_tree(tree);
}

// The record is pushed before the recursion, which gives the depth-first order with parents first.
// A document with child A (no actions) and child B (with actions), where B has a child C without
// actions, yields the record document with fact A, then B with fact C. A child that became a fact
// is still descended into. The label of a root is not itself recorded as a fact.
void ResourceFacts::add_tree(const vorn_actions::Resource& resource) {
  const auto& children = resource.children();
  if (std::any_of(children.begin(), children.end(),
                  [](const vorn_actions::Resource& c) { return c.actions().empty(); })) {
    Record record{resource.id(), resource.kind(), resource.label(), {}};
    for (const auto& child : children) {
      if (child.actions().empty()) record.facts.push_back(child.label());
    }
    records_.push_back(std::move(record));
  }
  for (const auto& child : children) add_tree(child);
}

// The pointer refers to an element of records_, so a later add may invalidate it.
const ResourceFacts::Record* ResourceFacts::find(std::string_view resource_id) const {
  for (const auto& record : records_) {
    if (record.id == resource_id) return &record;
  }
  return nullptr;
}

std::string list_applications(const RoomView& room, ReturnedIds& returned) {
  std::string answer;
  for (const auto& name : application_names(room)) {
    answer += application_line(summarize(name, room), returned);
  }
  return answer;
}

// Catalogue entries and recipes share one counter and one cap. The counter keeps running past the
// cap, so the closing note can give the remainder: 75 matches show 60 lines and report 15 more.
std::string list_operations(const Json& input, const RoomView& room, ReturnedIds& returned) {
  auto filters = read_filters(input);
  std::string answer;
  size_t selected = 0;
  // This is a view, not a copy, so show must be given ids that outlive the loops. Both callers
  // comply, passing text held in the catalogue or a constant.
  std::string_view previous_resource;
  bool first = true;
  // Writes the group header when the resource changes, then the line.
  auto show = [&](std::string_view resource_id, std::string_view resource_label,
                  std::string_view resource_kind, const std::string& line) {
    // The flag forces a header for the first line, when there is no previous resource to compare
    // with. Only neighbouring entries are grouped: a resource that comes back after another one
    // gets its header again.
    if (first || previous_resource != resource_id) {
      answer += "\n" + std::string(resource_id) + " \u2014 " + std::string(resource_label) + " (" +
                std::string(resource_kind) + ")\n";
    }
    first = false;
    previous_resource = resource_id;
    answer += line;
  };
  for (const auto& entry : room.catalogue) {
    if (!passes(entry, filters)) continue;
    // Matches beyond the cap are counted but not printed, and their ids are not returned, so a
    // plan cannot name them until a narrower listing shows them.
    if (++selected > kListedOperationsCap) continue;
    const auto& r = entry.record;
    auto id = operation_id(entry);
    show(r.resource_id, r.resource_label, r.resource_kind, operation_line(entry, id));
    returned.insert(std::move(id));
  }
  for (const auto& recipe : room.apps.recipes) {
    if (!recipe_passes(recipe, filters)) continue;
    if (++selected > kListedOperationsCap) continue;
    show(kRecipeGroupId, kRecipeGroupLabel, kRecipeGroupKind,
         "  " + recipe.id + " \u2014 " + recipe.label + "\n");
    returned.insert(recipe.id);
  }
  // Without any filter the sentence says that the room exports nothing, so the model is not led to
  // loosen filters it never set.
  if (selected == 0) {
    return "Nothing matches " +
           (filters.any() ? filters.describe()
                          : "anything \u2014 this room exports nothing the agent may perform") +
           ".";
  }
  if (selected > kListedOperationsCap) {
    answer += "\n\u2026 and " + std::to_string(selected - kListedOperationsCap) +
              " more not listed. Ask again with a narrower application=, kind=, resource= or "
              "search= to reach them \u2014 they are not out of reach, only out of this reply.\n";
  }
  return answer;
}

// The catalogue is searched before the recipes, so an entry would win over a recipe with the same
// id. A missing or unknown id gives a sentence rather than an error, and an unavailable operation
// is still described in full.
std::string describe_operation(const Json& input, const RoomView& room) {
  auto id = string_member(input, "operation");
  if (!id) return "describe_operation needs an `operation`.";
  auto it = std::find_if(room.catalogue.begin(), room.catalogue.end(),
                         [&](const CatalogueEntry& e) { return operation_id(e) == *id; });
  if (it == room.catalogue.end()) {
    for (const auto& recipe : room.apps.recipes) {
      if (recipe.id == *id) return describe_recipe(recipe);
    }
    return "Nothing matches the operation " + *id + ".";
  }
  const auto& r = it->record;
  std::string answer = *id + "\n  does: " + r.action_label + "\n  to: " + r.resource_label + " (" +
                       r.resource_kind + ")\n  in: " + it->app + "\n";
  if (r.description) answer += "  the application says: " + *r.description + "\n";
  answer += r.availability.available ? "  availability: available\n"
                                     : "  availability: unavailable (" + r.availability.reason +
                                           ") \u2014 " + r.availability.detail + "\n";
  answer += contract_line(r);
  answer += arguments_part(r);
  // Facts belong to the resource, so operations on the same resource repeat the same lines. A
  // resource without a record adds nothing.
  if (const auto* facts = room.apps.facts.find(r.resource_id)) {
    for (const auto& fact : facts->facts) answer += "  about " + facts->label + ": " + fact + "\n";
  }
  return answer;
}

}  // namespace vorn_agent
