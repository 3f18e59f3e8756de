// The fixed table of the applications the agent knows, and the registry of action
// decoders built from it.
//
// Each row names an application (app id, display name, short name), says whether
// it is asked last when a document state is matched to a row, and carries the
// application's four operations: `claims` (does a document state belong to it),
// `resources` (the resource tree it exports for a replica, given what the agent is
// looking at), `register_actions` (its decoders) and `denoted_content` (content its
// state points at).
//
// The table is static and lives for the whole program; rows are compared by
// address.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apps/word-processor/src/action.h"
#include "apps/word-processor/src/encoders.h"
#include "host/actions/registry.h"
#include "host/actions/resource.h"
#include "host/common/error.h"
#include "host/crdt/document.h"
#include "host/folio/model.h"

namespace vorn_agent {

// What the agent tells an adapter it is looking at: built for an optional
// paragraph. Planning and execution of one instruction both look at the
// instruction's paragraph with the caret at the end of its text, so the ids the
// planner is shown are the ones that execute, and whatever an action inserts at
// the caret lands where the instruction is (and stays there once it is removed).
struct DecisionContext {
  std::vector<std::string> block_ids;                  // the paragraph alone, or empty
  std::vector<word_processor::Span> spans;             // always empty
  std::optional<std::string> focus_resource_id;        // the paragraph, if any
  std::optional<word_processor::Selection> selection;  // always none
  uint64_t caret_offset = 0;
  word_processor::Region region = word_processor::Region::kBody;

  static DecisionContext for_paragraph(std::optional<std::string> paragraph_id,
                                       uint64_t caret_offset = 0);
  // The instruction paragraph `paragraph_id` of `blocks`, the caret at the end of
  // its text (0 when the paragraph is not among them).
  static DecisionContext for_instruction(const folio::model::BlockList& blocks,
                                         const std::string& paragraph_id);

  friend bool operator==(const DecisionContext&, const DecisionContext&) = default;
};

struct AppAdapter {
  std::string_view id;
  std::string_view display_name;
  std::string_view short_name;
  bool claims_last = false;
  bool (*claims)(const crdt::Document& state);
  std::vector<vorn_actions::Resource> (*resources)(const DecisionContext& context,
                                                   const crdt::Document& replica);
  vorn::Status (*register_actions)(vorn_actions::registry::ActionRegistry& registry);
  std::optional<std::string> (*denoted_content)(const DecisionContext& context,
                                                const crdt::Document& replica);
};

// The resources an adapter last built for one replica, kept while the replica reads the
// same (its revision and its history's length) and the agent looks at the same thing. A
// run surveys them when it decides and again at each step; building the tree is most of
// what a run costs on a large document. Held beside the replica it was built from.
class ResourceMemo {
 public:
  const std::vector<vorn_actions::Resource>& get(const AppAdapter& adapter,
                                                 const DecisionContext& context,
                                                 const crdt::Document& replica);
  // What was built when `replica` read as at (`revision`, `changes`) holds for it as it
  // reads now: the caller's writes since are not in the tree (the run journal, a root
  // entry no application shows; the revision list then lacks that one change).
  void carry_over(const crdt::Document& replica, uint64_t revision, size_t changes);

 private:
  const AppAdapter* adapter_ = nullptr;
  const void* document_ = nullptr;
  uint64_t revision_ = 0;
  size_t changes_ = 0;
  DecisionContext context_;
  std::vector<vorn_actions::Resource> resources_;
};

// The three rows, in order: word processor, chat, photos.
std::span<const AppAdapter> adapter_table();
const AppAdapter* adapter_by_short_name(std::string_view short_name);

// A new registry after every row's register_actions, in table order.
vorn::Result<vorn_actions::registry::ActionRegistry> build_registry();

// The row that claims `state`: rows without the claims-last mark first, in table
// order, then the marked row; none when no row claims it.
const AppAdapter* adapter_for(const crdt::Document& state);

}  // namespace vorn_agent
