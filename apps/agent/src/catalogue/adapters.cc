#include "apps/agent/src/catalogue/adapters.h"

#include <array>

#include "apps/chat/src/apply.h"
#include "apps/chat/src/catalogue.h"
#include "apps/photos/src/apply.h"
#include "apps/photos/src/catalogue.h"
#include "apps/word-processor/src/apply.h"
#include "apps/word-processor/src/catalogue.h"
#include "host/folio/model.h"

namespace vorn_agent {
namespace {

// The Body's first block, read through the document's kept blocks; none when the
// document has no blocks or no word-processor schema.
std::optional<std::string> first_block(const crdt::Document& replica) {
  auto model = folio::model::open(replica);
  if (!model.ok()) return std::nullopt;
  auto blocks = folio::model::materialize(replica, *model);
  // The empty check has to come before front(), which is undefined on an empty list.
  if (!blocks.ok() || blocks->empty()) return std::nullopt;
  return blocks->front().id;
}

std::vector<vorn_actions::Resource> word_processor_resources(const DecisionContext& context,
                                                             const crdt::Document& replica) {
  // Without a focus the view anchors on the first block; naming it here spares the view
  // listing every block id to find it.
  std::optional<std::string> focus = context.focus_resource_id;
  // Only the focus is filled in; block_ids still goes to the view as the context gave it. If the
  // document yields no first block, the focus stays unset.
  if (!focus) focus = first_block(replica);
  auto view = word_processor::make_view(focus, context.block_ids, context.spans, context.selection,
                                        context.caret_offset, context.region, replica);
  return word_processor::word_processor_resources(view, replica);
}

std::optional<std::string> word_processor_content(const DecisionContext& context,
                                                  const crdt::Document& replica) {
  return word_processor::word_processor_denoted_content(context.selection, replica);
}

// The chat catalogue reads nothing of the context: the agent looks at a chat as a
// viewer without a chat identity.
std::vector<vorn_actions::Resource> chat_resources(const DecisionContext&,
                                                   const crdt::Document& replica) {
  return chat::chat_resources(chat::agent_view(), replica);
}

// The photos tree reads nothing of the context.
std::vector<vorn_actions::Resource> photos_resources(const DecisionContext&,
                                                     const crdt::Document& replica) {
  return photos::photos_resources(replica);
}

// Shared by the chat and photos rows, so only the word processor can report denoted content.
std::optional<std::string> no_content(const DecisionContext&, const crdt::Document&) {
  return std::nullopt;
}

// Values follow AppAdapter's field order; the bare bool is claims_last. Another row marked true
// would also wait for the second pass of adapter_for.
constexpr std::array<AppAdapter, 3> kTable = {{
    {word_processor::kAppId, word_processor::kDisplayName, word_processor::kShortName, true,
     word_processor::claims_word_processor, word_processor_resources,
     word_processor::register_word_processor, word_processor_content},
    {chat::kAppId, chat::kDisplayName, chat::kShortName, false, chat::claims_chat, chat_resources,
     chat::register_chat, no_content},
    {photos::kAppId, photos::kDisplayName, photos::kShortName, false, photos::claims_photos,
     photos_resources, photos::register_photos, no_content},
}};

}  // namespace

DecisionContext DecisionContext::for_paragraph(std::optional<std::string> paragraph_id,
                                               uint64_t caret_offset) {
  DecisionContext context;
  // Copy first, move second: the next line empties the parameter's string, so swapping the two
  // would put a moved-from id in the list.
  if (paragraph_id) context.block_ids.push_back(*paragraph_id);
  context.focus_resource_id = std::move(paragraph_id);
  context.caret_offset = caret_offset;
  return context;
}

DecisionContext DecisionContext::for_instruction(const folio::model::BlockList& blocks,
                                                 const std::string& paragraph_id) {
  const folio::model::Block* block = blocks.find(paragraph_id);
  // The caret counts the block's chars, not the bytes of its text. An unknown id gives caret 0,
  // yet it still becomes the focus and the sole block id.
  return for_paragraph(paragraph_id, block ? block->chars : 0);
}

const std::vector<vorn_actions::Resource>& ResourceMemo::get(const AppAdapter& adapter,
                                                             const DecisionContext& context,
                                                             const crdt::Document& replica) {
  // The derived-data slot names the document: a copy or a replacement has its own.
  const void* document = &replica.derived();
  if (adapter_ == &adapter && document_ == document && revision_ == replica.revision() &&
      changes_ == replica.change_count() && context_ == context) {
    return resources_;
  }
  // The tree it held goes before the new one is built: two at once would set how high
  // memory reaches on a large document.
  adapter_ = nullptr;
  resources_ = {};
  resources_ = adapter.resources(context, replica);
  adapter_ = &adapter;
  document_ = document;
  revision_ = replica.revision();
  changes_ = replica.change_count();
  context_ = context;
  return resources_;
}

void ResourceMemo::carry_over(const crdt::Document& replica, uint64_t revision, size_t changes) {
  if (document_ != &replica.derived() || revision_ != revision || changes_ != changes) return;
  revision_ = replica.revision();
  changes_ = replica.change_count();
}

std::span<const AppAdapter> adapter_table() { return kTable; }

// Matches the whole short name exactly. The pointer refers to the static table and stays valid for
// the program's life; an unknown name gives null.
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
  // The first pass asks chat and then photos, the second the word processor, although it stands
  // first in the table.
  for (bool last : {false, true}) {
    for (const AppAdapter& row : kTable) {
      if (row.claims_last == last && row.claims(state)) return &row;
    }
  }
  return nullptr;
}

}  // namespace vorn_agent
