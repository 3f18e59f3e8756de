// The plain-text answers of the three discovery tools (list_applications,
// list_operations, describe_operation), written for a language model: what is
// open, what each operation does, and how to ask for more.
//
// Every operation id an answer shows is added to the conversation's returned
// ids; only those (and "none") may later be named in a plan. No answer fails:
// bad or missing input is answered in a sentence the model can act on.
//
// A RoomView only points at the catalogue and the room's applications; it lives
// for one tool call.
#pragma once

#include <string>
#include <vector>

#include "apps/agent/src/catalogue/catalogue_entry.h"
#include "apps/agent/src/plan/plan.h"
#include "host/actions/json.h"
#include "host/actions/resource.h"

namespace vorn_agent {

// What the room's resource trees say about each resource: one record per
// resource that states a fact, depth first. A fact is the label of a direct child
// resource that exports no actions, which is how an application states something it
// has no operation for. (Resource ids are unique across the trees, each application
// prefixing its own, so a resource that states nothing needs no record.)
class ResourceFacts {
 public:
  struct Record {
    std::string id;
    std::string kind;
    std::string label;
    std::vector<std::string> facts;
  };

  // Adds the records of one application's trees, after those already held.
  void add(const std::vector<vorn_actions::Resource>& trees);

  // The first record with this id, or null.
  const Record* find(std::string_view resource_id) const;
  const std::vector<Record>& records() const { return records_; }

 private:
  void add_tree(const vorn_actions::Resource& resource);
  std::vector<Record> records_;
};

// An application the agent knows, as the adapter table names it.
struct KnownApp {
  std::string short_name;
  std::string display_name;
};

// A built-in recipe as the word processor's listing shows it: its name is the id a
// plan names it by, its description the label.
struct ListedRecipe {
  std::string id;
  std::string label;
};

// What the discovery tools know of the room's applications beyond the catalogue,
// gathered once per instruction from the adapter table and the replicas.
struct RoomApps {
  std::vector<KnownApp> known_apps;      // the adapter table, in table order
  std::vector<std::string> paired_apps;  // short names of the adapters holding a replica
  ResourceFacts facts;                   // from every replica's resource trees
  // The recipes that edit the room's document directly; empty unless that document
  // is a word-processor document. They are listed after the catalogue, as operations
  // of the word processor under a group of their own.
  std::vector<ListedRecipe> recipes;
};

// The group the recipes are listed under.
inline constexpr std::string_view kRecipeApp = "word-processor";
inline constexpr std::string_view kRecipeGroupId = "word-processor.recipes";
inline constexpr std::string_view kRecipeGroupLabel = "Built-in edits of this document";
inline constexpr std::string_view kRecipeGroupKind = "word_processor.recipes";

// What one discovery call reads. Both referents must outlive the view.
struct RoomView {
  const std::vector<CatalogueEntry>& catalogue;  // in catalogue order
  const RoomApps& apps;
};

std::string list_applications(const RoomView& room, ReturnedIds& returned);

// Filters: the string members "application", "resource", "kind", "search" of
// `input`; any other member, or one that is not a string, is ignored.
std::string list_operations(const vorn_actions::Json& input, const RoomView& room,
                            ReturnedIds& returned);

// Needs the string member "operation" of `input`. Adds nothing to `returned`:
// describing an operation does not make it nameable.
std::string describe_operation(const vorn_actions::Json& input, const RoomView& room);

// At most this many operations are shown by one list_operations answer.
inline constexpr size_t kListedOperationsCap = 60;

}  // namespace vorn_agent
