/*
 * Holds a constant table of three application rows and answers questions from it: which row has a
 * short name, which row claims a document state, and what registry results from running every
 * row's registration. The word processor's row goes through small wrappers that unpack a
 * DecisionContext into the arguments its library takes. Lookups return pointers into the table, so
 * callers can compare rows by address and need not free them.
 */
#include "apps/agent/src/adapters.h"

#include <array>

#include "apps/word-processor/src/apply.h"
#include "apps/word-processor/src/catalogue.h"

namespace vorn_agent {
namespace {

std::vector<vorn_actions::Resource> word_processor_resources(const DecisionContext& context,
                                                             const crdt::Document& replica) {
  auto view =
      word_processor::make_view(context.focus_resource_id, context.block_ids, context.spans,
                                context.selection, context.caret_offset, context.region, replica);
  return word_processor::word_processor_resources(view, replica);
}

std::optional<std::string> word_processor_content(const DecisionContext& context,
                                                  const crdt::Document& replica) {
  return word_processor::word_processor_denoted_content(context.selection, replica);
}

// The chat and photos applications are not modelled yet: they claim no state,
// export nothing and register no decoder.
bool claims_nothing(const crdt::Document&) { return false; }
std::vector<vorn_actions::Resource> no_resources(const DecisionContext&, const crdt::Document&) {
  return {};
}
vorn::Status registers_nothing(vorn_actions::registry::ActionRegistry&) { return {}; }
std::optional<std::string> no_content(const DecisionContext&, const crdt::Document&) {
  return std::nullopt;
}

// Values follow AppAdapter's field order. The bare bool is claims_last, true for the word
// processor alone.
constexpr std::array<AppAdapter, 3> kTable = {{
    {word_processor::kAppId, word_processor::kDisplayName, word_processor::kShortName, true,
     word_processor::claims_word_processor, word_processor_resources,
     word_processor::register_word_processor, word_processor_content},
    {"so.vorn.chat", "the conversation", "chat", false, claims_nothing, no_resources,
     registers_nothing, no_content},
    {"so.vorn.photos", "the photo editor", "photos", false, claims_nothing, no_resources,
     registers_nothing, no_content},
}};

}  // namespace

DecisionContext DecisionContext::for_paragraph(std::optional<std::string> paragraph_id) {
  DecisionContext context;
  // The id is copied into block_ids before the next line moves it away; in the other order the
  // list would receive a moved-from string.
  if (paragraph_id) context.block_ids.push_back(*paragraph_id);
  context.focus_resource_id = std::move(paragraph_id);
  return context;
}

std::span<const AppAdapter> adapter_table() { return kTable; }

const AppAdapter* adapter_by_short_name(std::string_view short_name) {
  for (const AppAdapter& row : kTable) {
    if (row.short_name == short_name) return &row;
  }
  return nullptr;
}

vorn::Result<vorn_actions::registry::ActionRegistry> build_registry() {
  vorn_actions::registry::ActionRegistry registry;
  for (const AppAdapter& row : kTable) VORN_TRY(row.register_actions(registry));
  return registry;
}

const AppAdapter* adapter_for(const crdt::Document& state) {
  // Two passes over the table: rows with claims_last false are asked first, then the marked one.
  // The word processor is row 0 but is still asked after rows 1 and 2.
  for (bool last : {false, true}) {
    for (const AppAdapter& row : kTable) {
      if (row.claims_last == last && row.claims(state)) return &row;
    }
  }
  return nullptr;
}

}  // namespace vorn_agent
