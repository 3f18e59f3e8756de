/*
 * Carries one agent task through a document, from noting the instruction to replacing it with a
 * reply. open_run puts a RunRecord in the host's current run slot, journal_run writes it into the
 * document, and apply_edit and note_invocation add to it as work proceeds. end_run takes the
 * record out of the slot, commits the closing edits, then stores the run and closes its journal
 * entry. The writers here share the document's open transaction: they set the actor, stage writes,
 * commit or roll back, and send the incremental save through the host.
 */
#include "apps/agent/src/execute/run.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "apps/agent/src/execute/run_journal.h"
#include "apps/word-processor/src/apply.h"
#include "apps/word-processor/src/describe.h"
#include "host/common/log.h"
#include "host/common/text.h"
#include "host/common/utf8.h"
#include "host/folio/doc_mut.h"
#include "host/folio/history.h"
#include "host/ui/run_undo.h"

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

// Adds without wrapping. The test subtracts from the maximum, because computing a + b first could
// already have overflowed: with b = 3 and a one below the maximum, a is greater than kMax - 3, so
// the result is kMax.
uint64_t saturating_add(uint64_t a, uint64_t b) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  return a > kMax - b ? kMax : a + b;
}

// Where the caret goes: the end of the paragraph's text, or 0 when it cannot be read.
uint64_t paragraph_end(const std::optional<fm::BlockList>& blocks, std::string_view paragraph_id) {
  const fm::Block* paragraph = blocks ? blocks->find(paragraph_id) : nullptr;
  return paragraph ? paragraph->chars : 0;
}

// Fills in the shared edit action id; announce_operation overwrites it with its own operation name
// afterwards.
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
  // Offsets count characters, not bytes. Typing "né" at 5 inserts three bytes but two characters,
  // so the selection runs from 5 to 7 and the caret lands on 7.
  uint64_t end = saturating_add(splice.at, vorn::utf8::char_count(splice.ins));
  VORN_TRY(host.send_presence(at_paragraph(paragraph_id), vorn_wire::Selection{splice.at, end}));
  return host.send_presence(at_paragraph(paragraph_id), vorn_wire::Caret{end});
}

// Blocks present in `after` that are new or whose text differs from `before`.
// Only the stretch between the common prefix and suffix of ids needs a lookup.
std::vector<const fm::Block*> changed_blocks(const std::vector<fm::Block>& before,
                                             const std::vector<fm::Block>& after) {
  // For ids A B C D before and A X C D after, the prefix is 1 and the suffix 2, so B and X alone
  // go through the map and X is reported as new.
  size_t prefix = 0;
  while (prefix < before.size() && prefix < after.size() && before[prefix].id == after[prefix].id)
    ++prefix;
  // The suffix may use only what the prefix left over. Without that limit the two stretches could
  // overlap, a block could be compared twice, and the unsigned index could wrap below zero.
  size_t suffix = 0;
  while (suffix < before.size() - prefix && suffix < after.size() - prefix &&
         before[before.size() - 1 - suffix].id == after[after.size() - 1 - suffix].id)
    ++suffix;
  std::vector<const fm::Block*> changed;
  // A shared id says only that the block survived, so the text is still compared in the prefix and
  // suffix.
  auto compare = [&](size_t i, size_t j) {
    if (before[i].text != after[j].text) changed.push_back(&after[j]);
  };
  for (size_t i = 0; i < prefix; ++i) compare(i, i);
  // Finds blocks by id wherever they moved within the middle, so a block that changed place but
  // kept its text is not reported. The keys are views into `before` and the results point into
  // `after`, so both lists must outlive their use.
  std::unordered_map<std::string_view, const fm::Block*> middle;
  for (size_t i = prefix; i < before.size() - suffix; ++i) middle.emplace(before[i].id, &before[i]);
  for (size_t j = prefix; j < after.size() - suffix; ++j) {
    auto old = middle.find(after[j].id);
    if (old == middle.end() || old->second->text != after[j].text) changed.push_back(&after[j]);
  }
  // This walks from the end backwards, so the returned blocks are not in document order.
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
    // Climbs two levels, from the text to the map that holds it and from there to the map of
    // blocks, whose key is the block id. Text whose second parent is not the Body's block map,
    // such as text in another region, is skipped.
    auto map = doc.parent_of(place.obj);
    auto blocks = map ? doc.parent_of(map->obj) : std::nullopt;
    if (!blocks || blocks->obj != body_blocks || !blocks->key) continue;
    // Several writes to one block give one id, kept at its first position. A linear search is
    // enough because the write limit keeps the list short.
    if (std::find(ids.begin(), ids.end(), *blocks->key) == ids.end()) ids.push_back(*blocks->key);
  }
  return ids;
}

// Gives the text `obj` gained in the open transaction the "author" mark.
vorn::Status mark_pending_text(crdt::Document& doc, const crdt::ObjId& obj,
                               std::string_view author) {
  // The marks join the same open transaction as the text, so both are committed together. A
  // failure returns with earlier marks still staged; stage_action rolls them back.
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
  // Reading the document is pointless when there is no author to name, nothing is staged, or the
  // action cannot type text.
  if (author.empty() || !doc.has_pending() || wp::inserts_no_text(action)) return {};
  if (const auto* splice = std::get_if<wp::SpliceText>(&action)) {
    auto model = fm::open(doc);
    if (!model.ok()) return {};
    // The lookup passes the splice's own region, so typing outside the Body is marked too. The
    // comparison used for other edits covers Body blocks only.
    auto text = fm::block_obj(doc, *model, splice->block, splice->region);
    return text ? mark_pending_text(doc, *text, author) : vorn::Status();
  }
  return mark_authored_text(doc, before, author);
}

// The text object of Body paragraph `paragraph_id`; nullopt when it is gone.
std::optional<crdt::ObjId> paragraph_text(const crdt::Document& doc,
                                          std::string_view paragraph_id) {
  auto model = fm::open(doc);
  if (!model.ok()) return std::nullopt;
  return fm::block_obj(doc, *model, paragraph_id);
}

// Sends what the document committed since its last save, if anything.
vorn::Status send_saved(EditHost& host, crdt::Document& doc) {
  std::string update = doc.save_incremental();
  // An empty save means there is nothing new to share, so no update goes out.
  if (update.empty()) return {};
  return host.send_update(std::move(update));
}

// "a", "a and b", "a, b and c" (with `last` for "and").
std::string join_list(const std::vector<std::string>& items, std::string_view last) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += i + 1 == items.size() ? " " + std::string(last) + " " : ", ";
    out += items[i];
  }
  return out;
}

}  // namespace

std::string actor_hex(std::string_view agent_name) {
  // Built from the same ActorId that the writers pass to set_actor, so the result can be matched
  // against the authors of changes in the document's history.
  return crdt::ActorId(std::string(agent_name)).to_hex();
}

std::optional<std::string> find_assigning_author(const crdt::Document* doc,
                                                 std::string_view agent_actor_hex) {
  if (!doc) return std::nullopt;
  return folio::history::newest_author_other_than(*doc, agent_actor_hex);
}

void open_run(EditHost& host, std::string instruction, std::string_view paragraph_id,
              std::optional<std::string> summary) {
  // The record is filled in locally and replaces whatever run the host held. Nothing is written to
  // the document here; journal_run does that.
  RunRecord run;
  run.instruction = std::move(instruction);
  run.summary = summary ? std::move(*summary) : std::string(kNoDecision);
  // The id follows from the paragraph alone: paragraph "p7" gives "agent-run:p7". Journal calls
  // and the change context use it to refer to the run.
  run.run_id = "agent-run:" + std::string(paragraph_id);
  run.paragraph_id = std::string(paragraph_id);
  run.assigned_by = find_assigning_author(host.document(), actor_hex(host.agent_name()));
  // Notes the instruction by element id rather than by offset, so ending_actions can still pick
  // out those characters after other text was typed around them. Without a document the list stays
  // empty, which later means the whole paragraph.
  if (const crdt::Document* doc = host.document()) {
    if (auto text = paragraph_text(*doc, paragraph_id))
      run.instruction_chars = doc->element_ids(*text);
  }
  host.current_run() = std::move(run);
}

vorn::Status journal_run(EditHost& host) {
  std::optional<RunRecord>& run = host.current_run();
  crdt::Document* doc = host.document();
  // Repeated calls do nothing once the entry is written, and a run without a document stays
  // unjournaled.
  if (!run || !doc || run->journaled) return {};
  // Both values must be read before the commit below, because journal_committed is told the state
  // the document had before the journal's change.
  const uint64_t revision = doc->revision();
  const size_t changes = doc->change_count();
  // The actor is set before anything is staged, so that the change is written under the agent's
  // name.
  if (auto set = doc->set_actor(crdt::ActorId(host.agent_name())); !set.ok()) {
    return vorn::Error(set.error()).context("write the run journal");
  }
  if (auto opened = journal_open(*doc, *run, actor_hex(host.agent_name())); !opened.ok()) {
    // Drops whatever part of the entry was staged, so a later commit cannot pick it up.
    doc->rollback();
    return opened;
  }
  std::optional<ActionContext> context = run_context(host);
  folio::history::commit_stamped_with_message(*doc, host.clock(),
                                              context ? context->change_message() : std::nullopt);
  // Set only after the commit, so a failed attempt can be repeated. From here on note_invocation
  // and apply_edit write to the journal as well.
  run->journaled = true;
  host.journal_committed(revision, changes);
  return send_saved(host, *doc);
}

vorn::Status note_invocation(EditHost& host, RunInvocation invocation) {
  std::optional<RunRecord>& run = host.current_run();
  if (!run) return {};
  auto known = std::find_if(run->invocations.begin(), run->invocations.end(),
                            [&](const RunInvocation& i) { return i.id == invocation.id; });
  // A second note with the same id replaces the first, so interrupted_reply sees just the latest
  // state: a request that later completes is listed as done, not as unknown.
  if (known != run->invocations.end()) {
    *known = invocation;
  } else {
    // Copied rather than moved, because the journal write below still reads `invocation`.
    run->invocations.push_back(invocation);
  }
  crdt::Document* doc = host.document();
  // The record in memory is already up to date here. The document is touched only if the run has a
  // journal entry to add to.
  if (!doc || !run->journaled) return {};
  if (auto set = doc->set_actor(crdt::ActorId(host.agent_name())); !set.ok()) {
    return vorn::Error(set.error()).context("write the run journal");
  }
  if (auto noted = journal_invocation(*doc, run->run_id, invocation.id, invocation); !noted.ok()) {
    doc->rollback();
    return noted;
  }
  folio::history::commit_stamped(*doc, host.clock());
  return send_saved(host, *doc);
}

std::string interrupted_reply(const RunRecord& run) {
  std::vector<std::string> done;
  for (const RunStep& step : run.steps) done.push_back("\"" + step.description + "\"");
  std::vector<std::string> unknown;
  for (const RunInvocation& invocation : run.invocations) {
    // Completed calls join the edits as done, and calls still marked requested are uncertain. An
    // invocation in another state is not mentioned.
    if (invocation.state == kInvocationCompleted) done.push_back("\"" + invocation.label + "\"");
    if (invocation.state == kInvocationRequested) unknown.push_back("\"" + invocation.label + "\"");
  }
  if (done.empty() && unknown.empty()) return "I was stopped before I did any of it.";
  std::string sentence = "I was stopped partway";
  std::string joiner = ": ";
  if (!done.empty()) {
    sentence += joiner + "I did " + join_list(done, "and");
    joiner = "; ";
  }
  if (!unknown.empty()) {
    sentence += joiner + "I can't tell whether " + join_list(unknown, "or") +
                " happened and won't ask for it again";
  }
  return sentence + ", and the rest was not done.";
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
  // The group starts with the run id, so changes made under this context can be tied to the same
  // run.
  context.group = vorn_actions::context::ContextGroup{run->run_id, run->instruction, "agent-run"};
  if (run->assigned_by) return std::move(context).with_facet({"assigned-by", *run->assigned_by});
  return context;
}

void add_run_step(EditHost& host, RunStep step) {
  // Without a current run the step is dropped silently.
  if (auto& run = host.current_run()) run->steps.push_back(std::move(step));
}

vorn::Status mark_authored_text(crdt::Document& doc, const fm::BlockList& before,
                                std::string_view author) {
  if (author.empty() || !doc.has_pending()) return {};
  auto model = fm::open(doc);
  if (!model.ok()) return {};  // not a word-processor document: nothing to mark
  // A short list of writes lets just those blocks be read; otherwise the code below reads the
  // whole Body and compares it with `before`.
  if (auto written = staged_body_blocks(doc, *model)) {
    for (const std::string& id : *written) {
      auto text = fm::block_text(doc, *model, id);
      if (!text) continue;  // removed
      const fm::Block* old = before.find(id);
      // A block that was written but ended with its old text gets no mark. A block missing from
      // `before` has no old text and is marked as new.
      if (old && old->text == *text) continue;
      if (auto obj = fm::block_obj(doc, *model, id)) VORN_TRY(mark_pending_text(doc, *obj, author));
    }
    return {};
  }
  VORN_ASSIGN_OR_RETURN(auto after, fm::materialize(doc, *model));
  // The pointers refer to blocks in `after`, which stays alive until the function returns.
  for (const fm::Block* block : changed_blocks(before, after)) {
    if (auto text = fm::block_obj(doc, *model, block->id)) {
      VORN_TRY(mark_pending_text(doc, *text, author));
    }
  }
  return {};
}

namespace {

// Applies `action` to `doc` and author-marks what it typed, leaving the writes staged.
// On failure nothing stays staged. `before` as for apply_and_commit.
vorn::Status stage_action(crdt::Document& doc, std::string_view author,
                          const wp::WordProcessorAction& action,
                          const fm::BlockList* before_given) {
  // Only edits that type outside one known block need the Body to compare with.
  fm::BlockList before;
  // The comparison text must be taken before the action is applied, since afterwards the old text
  // can no longer be read this way. If the Body cannot be read, `before` stays empty and written
  // blocks count as new.
  if (before_given) {
    before = *before_given;
  } else if (!wp::inserts_no_text(action) && !std::holds_alternative<wp::SpliceText>(action)) {
    if (auto model = fm::open(doc); model.ok()) {
      if (auto blocks = fm::materialize(doc, *model); blocks.ok()) before = *blocks;
    }
  }
  const std::string description = wp::describe_action(action);
  if (auto applied = wp::apply_word_processor_action(action, doc); !applied.ok()) {
    // An action may have closed its own transaction, so the rollback runs only when something is
    // still staged. It discards the whole open transaction, not just this action's writes.
    if (doc.has_pending()) doc.rollback();
    return applied.take_error().context("apply " + description);
  }
  if (auto marked = mark_action_text(doc, action, before, author); !marked.ok()) {
    if (doc.has_pending()) doc.rollback();
    return marked.take_error().context("apply " + description);
  }
  return {};
}

vorn::Status set_author_actor(crdt::Document& doc, std::string_view author,
                              const std::string& description) {
  if (auto set = doc.set_actor(crdt::ActorId(std::string(author))); !set.ok()) {
    return vorn::Error("apply " + description, set.error());
  }
  return {};
}

}  // namespace

// Returns the bytes of the incremental save, which apply_edit takes as the sign of success: an
// empty string means the action changed nothing. On an error from staging, the open transaction
// has been rolled back.
vorn::Result<std::string> apply_and_commit(crdt::Document& doc, std::string_view author,
                                           const std::optional<ActionContext>& context,
                                           const wp::WordProcessorAction& action,
                                           const vorn::Clock& clock,
                                           const fm::BlockList* before_given,
                                           const StageAlso& stage_also) {
  const std::string description = wp::describe_action(action);
  VORN_TRY(set_author_actor(doc, author, description));
  // Taken before the action runs, so that a commit made by the action itself can be noticed below.
  const std::vector<crdt::ChangeHash> heads = doc.heads();
  VORN_TRY(stage_action(doc, author, action, before_given));
  // Extra writes are staged only when the action left some of its own, so an edit that changed
  // nothing does not produce a change holding just a journal step.
  if (doc.has_pending() && stage_also) {
    if (auto staged = stage_also(doc); !staged.ok()) {
      doc.rollback();
      return staged.take_error().context("apply " + description);
    }
  }
  // There are three outcomes: staged writes are committed with a time and message, moved heads
  // without staged writes mean the action committed by itself, and unchanged heads mean nothing
  // happened.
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

vorn::Status announce_operation(EditHost& host, std::string_view operation, std::string label,
                                vorn_wire::ActivityState state) {
  const std::optional<RunRecord>& run = host.current_run();
  if (!run) return {};
  // Must be tested before `state` is moved into the record on the next line.
  const bool started = std::holds_alternative<vorn_wire::ActivityStarted>(state);
  vorn_wire::ActivityRecord record = edit_activity(std::move(label), std::move(state));
  record.action_id = std::string(operation);
  VORN_TRY(host.send_presence(
      vorn_wire::ResourceLocation{host.app_id(), std::string(kDocumentResource)}, record));
  // Only a start moves the caret to the run's paragraph; progress and end reports leave it where
  // it is.
  if (!started) return {};
  std::optional<fm::BlockList> blocks;
  if (auto read = host.document_blocks(); read.ok()) blocks = std::move(*read);
  return host.send_presence(at_paragraph(run->paragraph_id),
                            vorn_wire::Caret{paragraph_end(blocks, run->paragraph_id)});
}

vorn::Status apply_edit(EditHost& host, std::string_view paragraph_id,
                        const wp::WordProcessorAction& action) {
  const std::string description = wp::describe_action(action);
  crdt::Document* doc = host.document();
  // Compared with the newest entry after the edit to decide whether the edit earned a step in the
  // run.
  const std::optional<std::string> entry_before = doc ? hs::newest_entry_id(*doc) : std::nullopt;
  const vorn_wire::ResourceLocation at_document{host.app_id(), std::string(kDocumentResource)};

  VORN_TRY(
      host.send_presence(at_document, edit_activity(description, vorn_wire::ActivityStarted{})));
  // One reading serves two purposes: it places the caret now and is the "before" text for author
  // marks later. If it fails, the caret goes to 0 and stage_action reads the Body itself when it
  // needs to.
  std::optional<fm::BlockList> blocks;
  if (doc) {
    if (auto read = host.document_blocks(); read.ok()) blocks = std::move(*read);
  }
  VORN_TRY(host.send_presence(at_paragraph(paragraph_id),
                              vorn_wire::Caret{paragraph_end(blocks, paragraph_id)}));
  if (!doc) return vorn::Error("no document yet");
  std::optional<ActionContext>* slot = host.document_context();
  // The entry id is left empty because the history entry does not exist until the commit; the
  // journaled step is therefore written without one.
  RunStep step{host.app_id(), run_resource_label(host), description, ""};
  // The run journal learns of the step in the edit's own change.
  StageAlso journal;
  if (const auto& run = host.current_run(); run && run->journaled) {
    // `step` is captured by reference, so it must stay unmoved until apply_and_commit has
    // returned. The run id is copied.
    journal = [&, run_id = run->run_id](crdt::Document& d) {
      return journal_step(d, run_id, step);
    };
  }
  VORN_ASSIGN_OR_RETURN(
      auto update,
      apply_and_commit(*doc, host.agent_name(), slot ? *slot : std::optional<ActionContext>(),
                       action, host.clock(), blocks ? &*blocks : nullptr, journal));

  if (!update.empty()) {
    // The text goes out before the selection and caret, which point at characters that exist only
    // after this update.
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
  // An edit that produced no new history entry adds no step. Otherwise the step now receives the
  // id that was unknown when the journal was written.
  if (entry_after && entry_after != entry_before) {
    step.entry_id = *entry_after;
    add_run_step(host, std::move(step));
  }
  host.clock().sleep_for(host.pace());
  return {};
}

namespace {

// The edits that end a run in paragraph `paragraph_id`: see end_run. Empty when the
// paragraph is gone, or when nothing of the instruction is left to remove.
std::vector<wp::WordProcessorAction> ending_actions(const crdt::Document& doc, const RunRecord& run,
                                                    const RunEnding& ending) {
  using Kind = RunEnding::Kind;
  std::vector<wp::WordProcessorAction> actions;
  auto text = paragraph_text(doc, run.paragraph_id);
  // Leaving the instruction in place needs no edit, so the caller gets the same empty list as for
  // a missing paragraph.
  if (!text || ending.kind == Kind::kLeave) return actions;
  const std::vector<crdt::ElemId> chars = doc.element_ids(*text);
  // Without noted characters (a run opened before the document was read) the whole
  // paragraph is the instruction.
  std::vector<bool> instruction(chars.size(), run.instruction_chars.empty());
  if (!run.instruction_chars.empty()) {
    std::unordered_set<crdt::ElemId> noted(run.instruction_chars.begin(),
                                           run.instruction_chars.end());
    // Noted characters that were deleted meanwhile match nothing, and characters typed since by
    // others are not in the set, so they are kept.
    for (size_t i = 0; i < chars.size(); ++i) instruction[i] = noted.count(chars[i]) > 0;
  }
  // An empty paragraph also counts as whole, since all_of holds for an empty range. The reply is
  // then inserted at 0 with nothing deleted.
  const bool whole = std::all_of(instruction.begin(), instruction.end(), [](bool b) { return b; });
  const std::string& id = run.paragraph_id;
  if (whole) {
    // When nothing but the instruction is left, the block itself goes. If other text remains, the
    // code below removes characters and keeps the block.
    if (ending.kind == Kind::kRemoveInstruction) return {wp::RemoveBlocks{{id}}};
    return {wp::SpliceText{wp::Region::kBody, id, 0, chars.size(), ending.reply}};
  }
  // Stretches of the instruction's characters, removed from the last to the first so
  // that each offset still holds; the reply goes where the first one was.
  std::vector<std::pair<uint64_t, uint64_t>> stretches;
  for (size_t i = 0; i < chars.size(); ++i) {
    if (!instruction[i]) continue;
    // A stretch is a start and a length, and a character extends the last one when it follows
    // directly. With instruction characters at 0, 1 and 4 the result is {0, 2} and {4, 1}.
    if (!stretches.empty() && stretches.back().first + stretches.back().second == i) {
      ++stretches.back().second;
    } else {
      stretches.push_back({i, 1});
    }
  }
  const bool reply = ending.kind == Kind::kReply;
  if (stretches.empty()) {
    // The instruction is gone but other text remains, so the reply is put in front of it and
    // nothing is deleted.
    if (reply) actions.push_back(wp::SpliceText{wp::Region::kBody, id, 0, 0, ending.reply});
    return actions;
  }
  // With stretches {0, 2} and {4, 1}, the first action deletes one character at 4 and the second
  // replaces two at 0 with the reply. The reply is therefore in the last action, which end_run
  // relies on when it shows the typed text.
  for (size_t k = stretches.size(); k-- > 0;) {
    std::string ins = reply && k == 0 ? ending.reply : std::string();
    actions.push_back(
        wp::SpliceText{wp::Region::kBody, id, stretches[k].first, stretches[k].second, ins});
  }
  return actions;
}

// Several splices are summed into one label. Removing stretches of 2 and 1 characters and typing
// "Done." gives "splice text (+5 -3)".
std::string describe_ending(const std::vector<wp::WordProcessorAction>& actions) {
  if (actions.size() == 1) return wp::describe_action(actions.front());
  uint64_t inserted = 0;
  uint64_t removed = 0;
  for (const auto& action : actions) {
    if (const auto* splice = std::get_if<wp::SpliceText>(&action)) {
      inserted += vorn::utf8::char_count(splice->ins);
      removed += splice->del;
    }
  }
  return "splice text (+" + std::to_string(inserted) + " -" + std::to_string(removed) + ")";
}

// Stages and commits the ending edits as one change; the new history entry, if any.
vorn::Result<std::optional<std::string>> commit_ending(
    EditHost& host, crdt::Document& doc, const std::vector<wp::WordProcessorAction>& actions,
    const std::string& description) {
  VORN_TRY(set_author_actor(doc, host.agent_name(), description));
  const std::optional<std::string> entry_before = hs::newest_entry_id(doc);
  for (const auto& action : actions) {
    // The actions stay staged together until all have succeeded, so a failure in a later one also
    // discards the earlier ones.
    if (auto staged = stage_action(doc, host.agent_name(), action, nullptr); !staged.ok()) {
      doc.rollback();
      return staged.take_error();
    }
  }
  // Reads the document's context slot for the commit message, so end_run must not clear that slot
  // until this call is done.
  std::optional<ActionContext>* slot = host.document_context();
  std::optional<ActionContext> context = slot ? *slot : std::nullopt;
  if (doc.has_pending()) {
    folio::history::commit_stamped_with_message(doc, host.clock(),
                                                context ? context->change_message() : std::nullopt);
  }
  std::optional<std::string> entry_after = hs::newest_entry_id(doc);
  // The same newest entry, or none both times, means the edits left no trace in the history.
  if (entry_after == entry_before) return std::optional<std::string>();
  return entry_after;
}

// Stages the run's record (when it has steps) and the removal of its journal entry, and
// commits them. A record that cannot be written is dropped.
void commit_record(EditHost& host, crdt::Document& doc, const RunRecord& run) {
  // A run without steps gets no record, but its journal entry is still closed below.
  if (!run.steps.empty()) {
    hs::runs::RunDetails details{run.instruction, actor_hex(host.agent_name()),
                                 run.assigned_by, run.instruction,
                                 run.summary,     run.run_id};
    // An undo run also names the run it took back, so that run reads as undone.
    const vorn::Status recorded =
        run.undoes ? hs::runs::record_undo_run(doc, details, run.steps, run.run_id, *run.undoes)
                   : hs::runs::record_run_with_details(doc, details, run.steps);
    if (!recorded.ok()) doc.rollback();
  }
  // Record and journal removal share one transaction and land in one change. A rollback here drops
  // the record staged above as well.
  if (run.journaled && !journal_close(doc, run.run_id).ok()) doc.rollback();
  if (doc.has_pending()) folio::history::commit_stamped(doc, host.clock());
}

}  // namespace

vorn::Status end_run(EditHost& host, const RunEnding& ending) {
  std::optional<RunRecord> run = std::move(host.current_run());
  // Moving from an optional leaves it holding a moved-from value, so it is emptied explicitly.
  // From now on add_run_step finds no run, and the closing step is added to the local record
  // instead.
  host.current_run().reset();
  crdt::Document* doc = host.document();
  auto clear_slots = [&] {
    if (doc) {
      if (std::optional<ActionContext>* slot = host.document_context()) slot->reset();
    }
    host.clear_app_contexts();
  };
  // The contexts are cleared even when there is no run to finish or no document to write.
  if (!doc || !run) {
    clear_slots();
    return {};
  }
  const std::vector<wp::WordProcessorAction> actions = ending_actions(*doc, *run, ending);
  const std::string description = describe_ending(actions);
  const std::string& paragraph = run->paragraph_id;
  const vorn_wire::ResourceLocation at_document{host.app_id(), std::string(kDocumentResource)};
  std::optional<std::string> entry;
  // With no edits to make, the announcements are skipped, but the record and the journal entry are
  // still settled below.
  if (!actions.empty()) {
    VORN_TRY(
        host.send_presence(at_document, edit_activity(description, vorn_wire::ActivityStarted{})));
    auto text = paragraph_text(*doc, paragraph);
    VORN_TRY(host.send_presence(at_paragraph(paragraph),
                                vorn_wire::Caret{text ? doc->length(*text) : 0}));
    VORN_ASSIGN_OR_RETURN(entry, commit_ending(host, *doc, actions, description));
    // The closing edit counts as a step of the run, so it must be added before commit_record
    // stores the steps.
    if (entry) run->steps.push_back({host.app_id(), run_resource_label(host), description, *entry});
  }
  clear_slots();
  commit_record(host, *doc, *run);
  // One save carries both the closing edit and the record's change, and it goes out before the
  // selection that refers to the reply.
  VORN_TRY(send_saved(host, *doc));
  if (actions.empty()) return {};
  if (entry) {
    const auto* typed = std::get_if<wp::SpliceText>(&actions.back());
    if (typed && !typed->ins.empty()) VORN_TRY(show_typed_text(host, paragraph, *typed));
    VORN_TRY(
        host.send_presence(at_document, edit_activity(description, vorn_wire::ActivityFinished{})));
    vorn::log::info(kSessionTarget, "applied " + description, {{"block", paragraph}});
  } else {
    vorn_wire::ActivityFailed failed{std::string(kNoChangeCode), std::string(kNoChangeText)};
    VORN_TRY(host.send_presence(at_document, edit_activity(description, failed)));
    vorn::log::warn(kSessionTarget, description + " changed nothing", {{"block", paragraph}});
  }
  // The caret is followed unless the agent is leaving.
  if (!host.stop_requested()) host.clock().sleep_for(host.pace());
  return {};
}

vorn::Status close_run(EditHost& host) { return end_run(host, RunEnding{}); }

vorn::Status write_reply(EditHost& host, std::string_view paragraph_id, std::string reply) {
  crdt::Document* doc = host.document();
  if (!doc) return vorn::Error("no document");
  // A throwaway record that notes all of the paragraph's present characters as the instruction, so
  // ending_actions replaces the whole text with the reply in one splice. No current run is needed,
  // and no activity, step or journal entry is written.
  RunRecord over;
  over.paragraph_id = std::string(paragraph_id);
  if (auto text = paragraph_text(*doc, paragraph_id)) {
    over.instruction_chars = doc->element_ids(*text);
  }
  const auto actions = ending_actions(*doc, over, {RunEnding::Kind::kReply, std::move(reply)});
  // The paragraph no longer exists, so there is nowhere to put the reply; this is not treated as
  // an error.
  if (actions.empty()) return {};
  VORN_TRY(commit_ending(host, *doc, actions, describe_ending(actions)));
  return send_saved(host, *doc);
}

}  // namespace vorn_agent
