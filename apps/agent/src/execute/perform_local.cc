/*
 * Carries out an operation by editing a replica this session holds and sending the saved change to
 * the room. perform_local resolves the id, selects and surveys the replica, and checks permission
 * and confirmation; invoke_local then edits, marks, journals and commits, and hands back the bytes
 * to publish. Refusals become StepFailed replies. For the document, an announced start is followed
 * by a failed or finished announcement unless a send fails in between.
 */
#include "apps/agent/src/execute/perform_local.h"

#include "apps/agent/src/catalogue/adapters.h"
#include "apps/agent/src/catalogue/catalogue.h"
#include "apps/agent/src/catalogue/catalogue_entry.h"
#include "apps/agent/src/execute/run.h"
#include "apps/agent/src/execute/run_journal.h"
#include "host/actions/door.h"
#include "host/actions/survey.h"
#include "host/common/log.h"
#include "host/folio/history.h"
#include "host/folio/model.h"
#include "host/ui/history_source.h"

namespace vorn_agent {
namespace {

constexpr const char* kTarget = "vorn_agent::session";

LocalOutcome failed(std::string text) { return {StepFailed{std::move(text)}, std::nullopt}; }

// The document when its adapter is the application's, else the app replica.
Replica* target_replica(RoomSession& session, std::string_view app) {
  // A document without an adapter, or with another application's, falls through to the app
  // replicas. The returned pointer refers to storage the session owns, and null means the
  // application has no replica here.
  if (session.replicas.document() && session.replicas.document()->adapter != nullptr &&
      session.replicas.document()->adapter->short_name == app) {
    return session.replicas.document();
  }
  auto it = session.replicas.app_replicas().find(std::string(app));
  return it == session.replicas.app_replicas().end() ? nullptr : &it->second;
}

// Invokes through the door on `resources` (the tree the target was surveyed in), marks
// the text the agent wrote, commits with the context's change message and returns the
// incremental save. `journal`, when given, stages the run journal's step into the same
// change.
vorn::Result<std::string> invoke_local(RoomSession& session, Replica& replica,
                                       const vorn_actions::registry::ActionRegistry& registry,
                                       const PlannedStep::Action& step, const Json& arguments,
                                       const OperationTarget& target,
                                       const std::vector<vorn_actions::Resource>& resources,
                                       const StageAlso& journal) {
  // The actor is set before any edit so that the resulting operations are attributed to this
  // replica's actor.
  VORN_TRY(replica.doc.set_actor(crdt::ActorId(replica.actor_id)));
  // The snapshot has to be taken before the invocation, because marking compares against the
  // earlier text. It is best effort: a replica without a readable block model leaves it empty, and
  // marking is skipped.
  std::optional<folio::model::BlockList> before;
  if (auto model = folio::model::open(replica.doc); model.ok()) {
    if (auto blocks = folio::model::materialize(replica.doc, *model); blocks.ok()) {
      before = std::move(*blocks);
    }
  }
  vorn_actions::executor::LocalTransport transport;
  vorn_actions::door::Target door_target{target.resource_id, target.action_key};
  // perform_local has already matched the step's confirmation with the surveyed record, so
  // anything other than none goes through the confirmed entry point.
  VORN_TRY(step.confirmation == vorn_actions::Confirmation::none()
               ? vorn_actions::door::invoke_json(replica.doc, resources, door_target, arguments,
                                                 replica.actor_id, registry, transport)
               : vorn_actions::door::invoke_json_confirmed(replica.doc, resources, door_target,
                                                           arguments, replica.actor_id, registry,
                                                           transport));
  if (before) VORN_TRY(mark_authored_text(replica.doc, *before, replica.author));
  // The journal step is staged only when the invocation left edits. Otherwise the journal entry
  // itself would be a change, and an operation that did nothing would look like one that worked.
  if (replica.doc.has_pending() && journal) {
    if (auto staged = journal(replica.doc); !staged.ok()) {
      // Without the rollback, the invocation's edits would stay pending and slip into a later
      // commit.
      replica.doc.rollback();
      return staged.take_error();
    }
  }
  if (replica.doc.has_pending()) {
    std::optional<std::string> message;
    if (replica.context) message = replica.context->change_message();
    folio::history::commit_stamped_with_message(replica.doc, session.link.wire.clock(), message);
  }
  // The caller reads an empty save as an operation that changed nothing.
  return replica.doc.save_incremental();
}

}  // namespace

vorn::Result<LocalOutcome> perform_local(RoomSession& session, EditHost& host,
                                         const PlannedStep::Action& step, const Json& arguments,
                                         const DecisionContext& context) {
  auto target = parse_operation_id(step.operation);
  if (!target) return failed("that no longer names anything I can find");
  std::string app(application_prefix(target->resource_id));
  VORN_ASSIGN_OR_RETURN(auto registry, build_registry());
  Replica* replica = target_replica(session, app);
  if (replica == nullptr || replica->adapter == nullptr) {
    return failed("that isn't open here, so I can't act on it");
  }
  // This must be set before invoke_local, which takes the commit message from it.
  replica->context = run_context(host);
  // Taken before the edit, to be compared with the newest id afterwards.
  auto entry_before = vorn_ui::history_source::newest_entry_id(replica->doc);

  // Usually the tree the decision surveyed; nothing writes the replica between the
  // look-up and the invocation.
  const auto& resources = replica->resources.get(*replica->adapter, context, replica->doc);
  auto record = vorn_actions::door::survey_one(resources, target->resource_id, target->action_key);
  if (!record) return failed("that no longer names anything I can find");
  CatalogueEntry entry{Origin::local(), app, *record};
  // The reply is the same as for a missing record, so it does not reveal that a forbidden
  // operation exists.
  if (!permitted(entry, session.link.config.permission_context)) {
    return failed("that no longer names anything I can find");
  }
  if (!(step.confirmation == record->confirmation)) {
    return failed("that action requires explicit confirmation");
  }

  // A step on the document reaches the run journal in its own change.
  const std::string resource_label = session.link.config.record.value_or("");
  StageAlso journal;
  // If there is no journaled run, or the replica is not the document, the callback stays empty and
  // invoke_local skips the journal.
  if (const auto& run = host.current_run();
      run && run->journaled && replica == session.replicas.document()) {
    // The run id is copied because `run` goes out of scope with this if statement, before the
    // callback is called. The names captured by reference live until perform_local returns.
    journal = [&, run_id = run->run_id](crdt::Document& doc) {
      return journal_step(
          doc, run_id,
          {std::string(replica->adapter->id), resource_label, record->action_label, ""});
    };
  }
  // On the document the agent is seen at work, as with its direct edits.
  const bool on_document = replica == session.replicas.document();
  // For an app replica this yields an ok status and announces nothing, so the calls below need no
  // branches of their own.
  auto announce = [&](vorn_wire::ActivityState state) {
    return on_document ? announce_operation(host, step.operation, record->action_label, state)
                       : vorn::Status();
  };
  // If the start cannot be announced, the function returns before invoke_local has run.
  VORN_TRY(announce(vorn_wire::ActivityStarted{}));
  auto save =
      invoke_local(session, *replica, registry, step, arguments, *target, resources, journal);
  // A refusal is logged, announced and turned into a reply, so it does not reach the caller as an
  // error.
  if (!save.ok()) {
    std::string text = save.error().message();
    vorn::log::warn(kTarget, "refused: " + text, {{"id", step.operation}});
    VORN_TRY(announce(vorn_wire::ActivityFailed{"refused", text}));
    return failed("I couldn't do that - " + text);
  }
  if (save->empty()) {
    vorn::log::warn(kTarget, "the operation changed nothing", {{"id", step.operation}});
    VORN_TRY(announce(
        vorn_wire::ActivityFailed{std::string(kNoChangeCode), std::string(kNoChangeText)}));
    return failed("that didn't change anything");
  }
  auto entry_after = vorn_ui::history_source::newest_entry_id(replica->doc);
  // Read after the invocation, so it reflects the replica as the operation left it.
  auto denoted = replica->adapter->denoted_content(context, replica->doc);
  vorn_wire::Bytes bytes(save->begin(), save->end());
  // The document's update goes out on the session's own link. An app replica's update needs an
  // explicit route, built from the adapter id and the workspace.
  if (on_document) {
    VORN_TRY(session.link.wire.send(vorn_wire::DocumentUpdate{std::nullopt, std::move(bytes)}));
  } else {
    vorn_wire::Route route{std::string(replica->adapter->id),
                           session.link.config.workspace.to_string(), std::nullopt};
    VORN_TRY(session.link.wire.send_to_route(
        route, vorn_wire::DocumentUpdate{std::nullopt, std::move(bytes)}));
  }
  vorn::log::info(kTarget, "performed a discovered operation", {{"id", step.operation}});
  // Finished is announced only after the update has been sent, so a failed send never reports
  // success.
  VORN_TRY(announce(vorn_wire::ActivityFinished{}));
  // An unchanged id means no new history entry appeared, and a run step recorded then would point
  // at an older change.
  if (entry_after && entry_after != entry_before) {
    add_run_step(host, RunStep{std::string(replica->adapter->id), resource_label,
                               record->action_label, *entry_after});
  }
  // The pause comes after publishing, so it does not hold back the change from the room.
  host.clock().sleep_for(host.pace());
  return LocalOutcome{StepDone{}, std::move(denoted)};
}

}  // namespace vorn_agent
