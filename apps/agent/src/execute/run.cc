#include "apps/agent/src/execute/run.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <unordered_map>

#include "apps/word-processor/src/apply.h"
#include "apps/word-processor/src/describe.h"
#include "host/common/log.h"
#include "host/common/text.h"
#include "host/common/utf8.h"
#include "host/folio/doc_mut.h"
#include "host/folio/history.h"

namespace vorn_agent {
namespace {

namespace fm = folio::model;
namespace wp = word_processor;
namespace hs = vorn_ui::history_source;

constexpr std::string_view kSessionTarget = "vorn_agent::session";
constexpr std::string_view kApplyTarget = "vorn_agent::apply";

std::string run_resource_label(const EditHost& host) {
  return host.record() ? *host.record() : "Open document";
}

uint64_t saturating_add(uint64_t a, uint64_t b) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  return a > kMax - b ? kMax : a + b;
}

// Where the caret goes: the end of the paragraph's text, or 0 when it cannot be read.
uint64_t paragraph_end(const std::optional<fm::BlockList>& blocks, std::string_view paragraph_id) {
  const fm::Block* paragraph = blocks ? blocks->find(paragraph_id) : nullptr;
  return paragraph ? paragraph->chars : 0;
}

vorn_wire::ActivityRecord edit_activity(std::string label, vorn_wire::ActivityState state) {
  vorn_wire::ActivityRecord record;
  record.action_id = std::string(kEditActionId);
  record.label = std::move(label);
  record.app_label = std::string(kEditAppLabel);
  record.resource_kind = std::string(kDocumentResource);
  record.state = std::move(state);
  return record;
}

vorn_wire::ParagraphLocation at_paragraph(std::string_view paragraph_id) {
  vorn_wire::ParagraphLocation location;
  location.id = std::string(paragraph_id);
  return location;
}

// The selection and caret after a splice that typed text.
vorn::Status show_typed_text(EditHost& host, std::string_view paragraph_id,
                             const wp::SpliceText& splice) {
  uint64_t end = saturating_add(splice.at, vorn::utf8::char_count(splice.ins));
  VORN_TRY(host.send_presence(at_paragraph(paragraph_id), vorn_wire::Selection{splice.at, end}));
  return host.send_presence(at_paragraph(paragraph_id), vorn_wire::Caret{end});
}

// Blocks present in `after` that are new or whose text differs from `before`.
// Only the stretch between the common prefix and suffix of ids needs a lookup.
std::vector<const fm::Block*> changed_blocks(const std::vector<fm::Block>& before,
                                             const std::vector<fm::Block>& after) {
  size_t prefix = 0;
  while (prefix < before.size() && prefix < after.size() && before[prefix].id == after[prefix].id)
    ++prefix;
  size_t suffix = 0;
  while (suffix < before.size() - prefix && suffix < after.size() - prefix &&
         before[before.size() - 1 - suffix].id == after[after.size() - 1 - suffix].id)
    ++suffix;
  std::vector<const fm::Block*> changed;
  auto compare = [&](size_t i, size_t j) {
    if (before[i].text != after[j].text) changed.push_back(&after[j]);
  };
  for (size_t i = 0; i < prefix; ++i) compare(i, i);
  std::unordered_map<std::string_view, const fm::Block*> middle;
  for (size_t i = prefix; i < before.size() - suffix; ++i) middle.emplace(before[i].id, &before[i]);
  for (size_t j = prefix; j < after.size() - suffix; ++j) {
    auto old = middle.find(after[j].id);
    if (old == middle.end() || old->second->text != after[j].text) changed.push_back(&after[j]);
  }
  for (size_t k = 0; k < suffix; ++k) compare(before.size() - 1 - k, after.size() - 1 - k);
  return changed;
}

// The Body blocks whose text objects the open transaction wrote, in the order first
// written; nullopt when it wrote too much to sort out (then compare the whole Body).
std::optional<std::vector<std::string>> staged_body_blocks(const crdt::Document& doc,
                                                           const fm::Model& model) {
  constexpr size_t kMaxWrites = 256;
  auto writes = doc.edits_after(doc.change_count(), kMaxWrites);
  if (!writes) return std::nullopt;
  const crdt::ObjId& body_blocks = model.region(fm::Region::kBody).blocks;
  std::vector<std::string> ids;
  for (const crdt::Place& place : *writes) {
    if (doc.object_type(place.obj) != crdt::ObjType::kText) continue;
    auto map = doc.parent_of(place.obj);
    auto blocks = map ? doc.parent_of(map->obj) : std::nullopt;
    if (!blocks || blocks->obj != body_blocks || !blocks->key) continue;
    if (std::find(ids.begin(), ids.end(), *blocks->key) == ids.end()) ids.push_back(*blocks->key);
  }
  return ids;
}

// Gives the text `obj` gained in the open transaction the "author" mark.
vorn::Status mark_pending_text(crdt::Document& doc, const crdt::ObjId& obj,
                               std::string_view author) {
  for (const crdt::TextRange& range : doc.pending_text_ranges(obj)) {
    VORN_TRY(doc.mark(obj, range.start, range.end, "author",
                      crdt::ScalarValue::str(std::string(author))));
  }
  return {};
}

// Author-marks what `action` typed. A splice can only have typed into its own
// block, so only that block is read; other edits compare the Body with `before`.
vorn::Status mark_action_text(crdt::Document& doc, const wp::WordProcessorAction& action,
                              const fm::BlockList& before, std::string_view author) {
  if (author.empty() || !doc.has_pending() || wp::inserts_no_text(action)) return {};
  if (const auto* splice = std::get_if<wp::SpliceText>(&action)) {
    auto model = fm::open(doc);
    if (!model.ok()) return {};
    auto text = fm::block_obj(doc, *model, splice->block, splice->region);
    return text ? mark_pending_text(doc, *text, author) : vorn::Status();
  }
  return mark_authored_text(doc, before, author);
}

}  // namespace

std::string actor_hex(std::string_view agent_name) {
  return crdt::ActorId(std::string(agent_name)).to_hex();
}

std::optional<std::string> find_assigning_author(const crdt::Document* doc,
                                                 std::string_view agent_actor_hex) {
  if (!doc) return std::nullopt;
  std::vector<folio::history::Version> versions = folio::history::versions(*doc, agent_actor_hex);
  for (auto it = versions.rbegin(); it != versions.rend(); ++it) {
    if (it->author == agent_actor_hex) continue;
    if (folio::history::is_schema_genesis(*doc, it->hash)) continue;
    return it->author;
  }
  return std::nullopt;
}

void open_run(EditHost& host, std::string instruction, std::string_view paragraph_id,
              std::optional<std::string> summary) {
  RunRecord run;
  run.instruction = std::move(instruction);
  run.summary = summary ? std::move(*summary) : std::string(kNoDecision);
  run.run_id = "agent-run:" + std::string(paragraph_id);
  run.assigned_by = find_assigning_author(host.document(), actor_hex(host.agent_name()));
  host.current_run() = std::move(run);
}

std::optional<ActionContext> run_context(EditHost& host) {
  const std::optional<RunRecord>& run = host.current_run();
  if (!run) return std::nullopt;
  std::string resource = host.record() ? *host.record() : "active document";
  ActionContext context;
  context.action_label = "Agent task";
  context.resource = {resource, "document", resource};
  context.app = {host.app_id(), "Agent"};
  context.purpose = vorn_actions::context::nonempty(run->instruction);
  context.group = vorn_actions::context::ContextGroup{run->run_id, run->instruction, "agent-run"};
  if (run->assigned_by) return std::move(context).with_facet({"assigned-by", *run->assigned_by});
  return context;
}

void add_run_step(EditHost& host, RunStep step) {
  if (auto& run = host.current_run()) run->steps.push_back(std::move(step));
}

vorn::Status mark_authored_text(crdt::Document& doc, const fm::BlockList& before,
                                std::string_view author) {
  if (author.empty() || !doc.has_pending()) return {};
  auto model = fm::open(doc);
  if (!model.ok()) return {};  // not a word-processor document: nothing to mark
  if (auto written = staged_body_blocks(doc, *model)) {
    for (const std::string& id : *written) {
      auto text = fm::block_text(doc, *model, id);
      if (!text) continue;  // removed
      const fm::Block* old = before.find(id);
      if (old && old->text == *text) continue;
      if (auto obj = fm::block_obj(doc, *model, id)) VORN_TRY(mark_pending_text(doc, *obj, author));
    }
    return {};
  }
  VORN_ASSIGN_OR_RETURN(auto after, fm::materialize(doc, *model));
  for (const fm::Block* block : changed_blocks(before, after)) {
    if (auto text = fm::block_obj(doc, *model, block->id)) {
      VORN_TRY(mark_pending_text(doc, *text, author));
    }
  }
  return {};
}

vorn::Result<std::string> apply_and_commit(crdt::Document& doc, std::string_view author,
                                           const std::optional<ActionContext>& context,
                                           const wp::WordProcessorAction& action,
                                           const vorn::Clock& clock,
                                           const fm::BlockList* before_given) {
  const std::string description = wp::describe_action(action);
  if (auto set = doc.set_actor(crdt::ActorId(std::string(author))); !set.ok()) {
    return vorn::Error("apply " + description, set.error());
  }
  const std::vector<crdt::ChangeHash> heads = doc.heads();
  // Only edits that type outside one known block need the Body to compare with.
  fm::BlockList before;
  if (before_given) {
    before = *before_given;
  } else if (!wp::inserts_no_text(action) && !std::holds_alternative<wp::SpliceText>(action)) {
    if (auto model = fm::open(doc); model.ok()) {
      if (auto blocks = fm::materialize(doc, *model); blocks.ok()) before = *blocks;
    }
  }
  if (auto applied = wp::apply_word_processor_action(action, doc); !applied.ok()) {
    if (doc.has_pending()) doc.rollback();
    return applied.take_error().context("apply " + description);
  }
  if (auto marked = mark_action_text(doc, action, before, author); !marked.ok()) {
    if (doc.has_pending()) doc.rollback();
    return marked.take_error().context("apply " + description);
  }
  if (doc.has_pending()) {
    folio::history::commit_stamped_with_message(doc, clock,
                                                context ? context->change_message() : std::nullopt);
  } else if (doc.heads() != heads) {
    vorn::log::warn(kApplyTarget,
                    "this action closed its own transaction before the commit could be stamped, "
                    "so its change carries no wall clock",
                    {{"action", description}});
  }
  return doc.save_incremental();
}

vorn::Status apply_edit(EditHost& host, std::string_view paragraph_id,
                        const wp::WordProcessorAction& action) {
  const std::string description = wp::describe_action(action);
  crdt::Document* doc = host.document();
  const std::optional<std::string> entry_before = doc ? hs::newest_entry_id(*doc) : std::nullopt;
  const vorn_wire::ResourceLocation at_document{host.app_id(), std::string(kDocumentResource)};

  VORN_TRY(
      host.send_presence(at_document, edit_activity(description, vorn_wire::ActivityStarted{})));
  std::optional<fm::BlockList> blocks;
  if (doc) {
    if (auto read = host.document_blocks(); read.ok()) blocks = std::move(*read);
  }
  VORN_TRY(host.send_presence(at_paragraph(paragraph_id),
                              vorn_wire::Caret{paragraph_end(blocks, paragraph_id)}));
  if (!doc) return vorn::Error("no document yet");
  std::optional<ActionContext>* slot = host.document_context();
  VORN_ASSIGN_OR_RETURN(
      auto update,
      apply_and_commit(*doc, host.agent_name(), slot ? *slot : std::optional<ActionContext>(),
                       action, host.clock(), blocks ? &*blocks : nullptr));

  if (!update.empty()) {
    VORN_TRY(host.send_update(std::move(update)));
    auto* splice = std::get_if<wp::SpliceText>(&action);
    if (splice && !splice->ins.empty()) VORN_TRY(show_typed_text(host, paragraph_id, *splice));
    VORN_TRY(
        host.send_presence(at_document, edit_activity(description, vorn_wire::ActivityFinished{})));
    vorn::log::info(kSessionTarget, "applied " + description,
                    {{"block", std::string(paragraph_id)}});
  } else {
    vorn_wire::ActivityFailed failed{std::string(kNoChangeCode), std::string(kNoChangeText)};
    VORN_TRY(host.send_presence(at_document, edit_activity(description, failed)));
    vorn::log::warn(kSessionTarget, description + " changed nothing",
                    {{"block", std::string(paragraph_id)}});
  }

  std::optional<std::string> entry_after = hs::newest_entry_id(*doc);
  if (entry_after && entry_after != entry_before) {
    add_run_step(host, {host.app_id(), run_resource_label(host), description, *entry_after});
  }
  host.clock().sleep_for(host.pace());
  return {};
}

vorn::Status close_run(EditHost& host) {
  std::optional<RunRecord> run = std::move(host.current_run());
  host.current_run().reset();
  crdt::Document* doc = host.document();
  if (doc) {
    if (std::optional<ActionContext>* slot = host.document_context()) slot->reset();
  }
  vorn::Status sent;
  if (doc && run && !run->steps.empty()) {
    const std::string actor = actor_hex(host.agent_name());
    hs::runs::RunDetails details{run->instruction, actor, run->assigned_by, run->instruction,
                                 run->summary};
    if (hs::runs::record_run_with_details(*doc, details, run->steps).ok()) {
      folio::history::commit_stamped(*doc, host.clock());
      std::string update = doc->save_incremental();
      if (!update.empty()) sent = host.send_update(std::move(update));
    } else if (doc->has_pending()) {
      doc->rollback();
    }
  }
  host.clear_app_contexts();
  return sent;
}

}  // namespace vorn_agent
