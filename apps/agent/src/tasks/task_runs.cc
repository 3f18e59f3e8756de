/*
 * Carries a leased task run from its envelope to a closing status, with three kinds of result
 * deciding how far a fault reaches. An ActionOutput lets the run go on, a RunEnd stops the run
 * with a status to report, and a vorn::Error passes up through the VORN_TRY calls and stops the
 * mode's loop. Control goes from run_task_mode through task_runs_step and handle_task_run to
 * carry_out, which plans and then hands the steps in order to perform_action; an admitted step is
 * watched by follow_action. One RunContext on handle_task_run's stack gives them the session,
 * envelope and limits.
 */
#include "apps/agent/src/tasks/task_runs.h"

#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "apps/agent/src/room/await_message.h"
#include "apps/agent/src/room/catalogue_refresh.h"
#include "apps/agent/src/room/invocation.h"
#include "apps/agent/src/tasks/envelope.h"
#include "apps/agent/src/tasks/task_plan.h"
#include "host/actions/outcome.h"
#include "host/common/log.h"

namespace vorn_agent {
namespace {

constexpr const char* kTarget = "vorn_agent::session";
// Shared by three ends: a cancellation seen while following, an invocation the provider reports as
// cancelled, and a request the broker answers with kCancelled.
constexpr char kCancelledWhileRunning[] = "Cancelled while an action was running";
constexpr char kDeadlineText[] = "Task action did not reach a terminal state before its deadline";

using vorn_wire::TaskEnvelope;
using vorn_wire::TaskStatusKind;

// How a run ended early: the status and its text.
struct RunEnd {
  // Only kFailed or kCancelled, as the two helpers below build it; completion is an empty optional
  // in carry_out instead.
  TaskStatusKind kind;
  std::string text;
};
RunEnd failed(std::string text) { return {TaskStatusKind::kFailed, std::move(text)}; }
RunEnd cancelled(std::string text) { return {TaskStatusKind::kCancelled, std::move(text)}; }

// One action: completed with its output, or the end of the run.
using ActionEnd = std::variant<vorn_wire::ActionOutput, RunEnd>;

// What a run keeps while it performs its actions.
struct RunContext {
  // References only, so the context must not outlive the arguments of handle_task_run.
  RoomSession& session;
  const TaskEnvelope& envelope;
  const TaskLimits& limits;

  // Asks the broker afresh on each call. An error here means the question failed, not that the run
  // was cancelled, and it ends the mode.
  vorn::Result<bool> cancelled() {
    return cancellation_requested(session.link, session.replicas, envelope, limits.cancel_status);
  }
  vorn::Status status(TaskStatusKind kind, std::string text = {}) {
    return report_status(session.link, envelope, kind, std::move(text));
  }
};

// Maps an invocation state to what the room is shown. Admitted, and running without a report, both
// fall through to ActivityStarted. The "failed" code marks a failure the provider reported;
// follow_action uses "timeout" for one it declares itself.
vorn_wire::ActivityState activity_state(const vorn_wire::InvocationState& state) {
  if (auto* done = std::get_if<vorn_wire::InvocationCompleted>(&state)) {
    (void)done;
    return vorn_wire::ActivityFinished{};
  }
  if (auto* failure = std::get_if<vorn_wire::InvocationFailed>(&state)) {
    return vorn_wire::ActivityFailed{"failed", failure->reason};
  }
  if (auto* stop = std::get_if<vorn_wire::InvocationCancelled>(&state)) {
    return vorn_wire::ActivityCancelled{stop->reason};
  }
  if (auto* running = std::get_if<vorn_wire::InvocationRunning>(&state);
      running && running->report) {
    return vorn_wire::ActivityReporting{running->report->record, running->report->text};
  }
  return vorn_wire::ActivityStarted{};
}

// Publishes the action's state to the room as the agent's activity.
vorn::Status publish_activity(RunContext& run, const TaskStep& step, vorn_wire::ActivityState state,
                              uint64_t queries) {
  // Carries the envelope's action context, which ties the activity to the task it serves, and the
  // number of status queries answered so far.
  vorn_wire::ActivityRecord record{step.action_key,
                                   step.action_label,
                                   step.app,
                                   step.resource_kind,
                                   std::move(state),
                                   run.envelope.action_context_json,
                                   run.session.link.config.name,
                                   queries};
  return run.session.link.wire.send(vorn_wire::Presence{
      "", vorn_wire::ResourceLocation{step.app, step.resource_id}, std::move(record)});
}

// The pause before a status query. The broker relays the provider's answers to the
// agent too, so the pause ends as soon as one says the action is terminal: the
// status query that follows then finds it so without waiting out the pause.
vorn::Status pause_before_query(RunContext& run, const std::string& invocation_id,
                                std::chrono::milliseconds pause) {
  // Only a connection-level error leaves here; running out the pause is the ordinary case, and
  // whatever was received is dropped because the status query decides the state.
  VORN_TRY(await_message<vorn_wire::InvocationAnswer>(
      run.session.link, run.session.replicas, pause,
      [&invocation_id](const vorn_wire::InvocationAnswer& a) {
        // Answers about other invocations must not cut this pause short.
        if (a.invocation_id != invocation_id) return false;
        const auto* state = std::get_if<vorn_wire::InvocationState>(&a.answer);
        // An answer that carries no state also ends the pause, while an admitted or running state
        // lets it go on.
        return state == nullptr || vorn_wire::is_terminal(*state);
      }));
  return {};
}

// Follows an admitted action until it is terminal, cancelled from the Task Center,
// or past the follow limit.
vorn::Result<ActionEnd> follow_action(RunContext& run, const TaskStep& step,
                                      const std::string& invocation_id) {
  const InvocationLimits& limits = run.session.link.config.invocation;
  vorn::Clock& clock = run.session.link.wire.clock();
  // Fixed once, before the first activity is sent, and tested only at the top of the loop. A round
  // begun just before it still finishes its pause and query, so the follow can overrun by about
  // one round.
  const auto deadline = clock.now() + limits.follow;
  vorn_wire::InvocationState state = vorn_wire::InvocationAdmitted{};
  uint64_t queries = 0;
  // Shows the action as started, with a count of 0, before the first pause.
  VORN_TRY(publish_activity(run, step, activity_state(state), queries));
  while (!vorn_wire::is_terminal(state) && clock.now() < deadline) {
    // Asked every round, ahead of the pause, so a cancellation is noticed within about one round.
    VORN_ASSIGN_OR_RETURN(auto stop, run.cancelled());
    if (stop) {
      // The provider is told to stop before the room and the Task Center hear that the action was
      // cancelled.
      VORN_TRY(cancel_invocation(run.session.link, run.session.replicas, invocation_id,
                                 run.limits.cancel_confirm));
      VORN_TRY(publish_activity(
          run, step, vorn_wire::ActivityCancelled{"Cancelled from Task Center"}, queries));
      return ActionEnd(cancelled(kCancelledWhileRunning));
    }
    VORN_TRY(pause_before_query(run, invocation_id, limits.status_pause));
    VORN_ASSIGN_OR_RETURN(
        auto queried, query_invocation_status(run.session.link, run.session.replicas, invocation_id,
                                              limits.status_answer));
    // A failed status query ends this run only, since it is returned as a RunEnd and not as an
    // error.
    if (auto* failure = std::get_if<StatusQueryFailed>(&queried)) {
      return ActionEnd(failed(failure->text));
    }
    state = std::move(std::get<vorn_wire::InvocationState>(queried));
    // Saturates at the maximum, so the published count never wraps back to 0.
    if (queries < std::numeric_limits<uint64_t>::max()) ++queries;
    // Sent after every answered query, even when the state is the same as before, because the
    // count has moved.
    VORN_TRY(publish_activity(run, step, activity_state(state), queries));
  }
  // The state is examined before the timeout is declared, so an action found completed by a last
  // round that overran the deadline still counts as completed.
  if (auto* done = std::get_if<vorn_wire::InvocationCompleted>(&state)) {
    return ActionEnd(std::move(done->output));
  }
  if (auto* failure = std::get_if<vorn_wire::InvocationFailed>(&state)) {
    return ActionEnd(failed(failure->reason));
  }
  if (std::holds_alternative<vorn_wire::InvocationCancelled>(state)) {
    return ActionEnd(cancelled(kCancelledWhileRunning));
  }
  // Reached only with the state still admitted or running, which means the deadline ended the
  // loop.
  VORN_TRY(
      publish_activity(run, step, vorn_wire::ActivityFailed{"timeout", kDeadlineText}, queries));
  return ActionEnd(failed(kDeadlineText));
}

// Action `i` of `n`, consuming what the previous action produced.
vorn::Result<ActionEnd> perform_action(RunContext& run, const TaskStep& step, size_t i, size_t n,
                                       const PreviousResult* previous) {
  VORN_ASSIGN_OR_RETURN(auto stop, run.cancelled());
  if (stop) return ActionEnd(cancelled("Cancelled before the next action"));
  // Built before the progress status and the request, so a step that needs content but has no
  // usable previous result fails without being announced or sent to the broker.
  auto arguments = content_arguments(step.consumes_content, step.arguments, previous);
  if (!arguments.ok()) return ActionEnd(failed(arguments.error().message()));
  VORN_TRY(run.status(
      TaskStatusKind::kProgress,
      "Running " + std::to_string(i) + "/" + std::to_string(n) + " · " + step.action_label));

  // Chosen here rather than by the broker, so the same id serves the request, the status queries,
  // the match on relayed answers and a cancel.
  const std::string invocation_id = vorn_actions::outcome::InvocationId::fresh().to_string();
  vorn_wire::TaskActionRequest request{run.envelope.run_id, run.envelope.lease,
                                       invocation_id,       run.session.link.next_request_seq(),
                                       step.resource_id,    step.action_key,
                                       arguments->dump()};
  VORN_ASSIGN_OR_RETURN(
      auto reply, request_task_action(run.session.link, run.session.replicas, std::move(request),
                                      run.limits.action_answer));
  if (std::holds_alternative<NoTaskAnswer>(reply)) {
    return ActionEnd(failed("the broker did not answer the task action request"));
  }
  const auto& answer = std::get<vorn_wire::TaskActionAnswer>(reply);
  switch (answer.outcome) {
    case vorn_wire::TaskActionOutcome::kAdmitted:
      return follow_action(run, step, invocation_id);
    case vorn_wire::TaskActionOutcome::kNotAdmitted:
      return ActionEnd(failed(answer.text));
    // Nothing was admitted, so there is no invocation to cancel and no activity to publish.
    case vorn_wire::TaskActionOutcome::kCancelled:
      return ActionEnd(cancelled(kCancelledWhileRunning));
    // Leaves the switch for the error return below, which ends the mode; the other outcomes end at
    // most the run.
    case vorn_wire::TaskActionOutcome::kBrokerError:
      break;
  }
  return vorn::Error(answer.text);
}

// Plans and performs an accepted run; nullopt when every action completed.
vorn::Result<std::optional<RunEnd>> carry_out(RunContext& run, ModelGateway& gateway,
                                              size_t& performed) {
  RoomSession& session = run.session;
  // Must come before broker_entries, which reads the session's catalogue records; planning on
  // older ones could choose actions no longer offered.
  VORN_TRY(refresh_broker_catalogue(session));
  VORN_ASSIGN_OR_RETURN(auto stop, run.cancelled());
  if (stop) return std::optional<RunEnd>(cancelled("Cancelled before planning"));

  const auto offers =
      broker_entries(session.catalogue.records, session.link.config.permission_context);
  auto plan =
      plan_task(run.envelope, offers, session.model_settings, gateway, session.link.wire.clock());
  if (auto* failure = std::get_if<TaskPlanFailed>(&plan)) {
    return std::optional<RunEnd>(failed(failure->message));
  }
  // Refers into `plan`, which has to stay alive and unmoved until the loop is done.
  const auto& steps = std::get<std::vector<TaskStep>>(plan);
  // An empty plan is a failure; let through, it would skip the loop and be reported as "Completed
  // 0".
  if (steps.empty()) {
    return std::optional<RunEnd>(failed("No permitted live action can complete this task"));
  }
  // Holds the latest action's result only: step 3 can consume what step 2 produced, not what step
  // 1 did. The first step gets a null pointer.
  std::optional<PreviousResult> previous;
  for (size_t i = 0; i < steps.size(); ++i) {
    VORN_ASSIGN_OR_RETURN(auto end, perform_action(run, steps[i], i + 1, steps.size(),
                                                   previous ? &*previous : nullptr));
    if (auto* over = std::get_if<RunEnd>(&end)) return std::optional<RunEnd>(std::move(*over));
    previous = PreviousResult{std::get<vorn_wire::ActionOutput>(end).resources, std::nullopt};
    // Counted after success alone, and read by the caller only when the whole plan completed.
    ++performed;
  }
  return std::optional<RunEnd>();
}

}  // namespace

vorn::Status handle_task_run(RoomSession& session, const TaskEnvelope& envelope,
                             ModelGateway& gateway, const TaskLimits& limits) {
  RunContext run{session, envelope, limits};
  if (auto refusal = refuse_envelope(envelope)) {
    vorn::log::warn(kTarget, "refused malformed task run",
                    {{"run_id", std::to_string(envelope.run_id)}, {"message", *refusal}});
    // The returned status is that of the send, so a refused envelope does not stop the mode.
    return run.status(TaskStatusKind::kFailed, *refusal);
  }
  VORN_TRY(run.status(TaskStatusKind::kAccepted));
  VORN_TRY(
      run.status(TaskStatusKind::kProgress, "Reviewing the permission-filtered action catalogue"));
  size_t performed = 0;
  // An error returns from here before any closing status is sent.
  VORN_ASSIGN_OR_RETURN(auto end, carry_out(run, gateway, performed));
  if (end) return run.status(end->kind, std::move(end->text));
  return run.status(TaskStatusKind::kCompleted,
                    "Completed " + std::to_string(performed) + " broker-approved action(s)");
}

vorn::Result<bool> task_runs_step(RoomSession& session, ModelGateway& gateway,
                                  const TaskLimits& limits) {
  VORN_ASSIGN_OR_RETURN(auto event, session.link.wire.next_event(limits.event_wait));
  // Nothing arrived within the wait; false is not an error, and the caller may simply step again.
  if (!event) return false;
  const auto* envelope = event->get<TaskEnvelope>();
  if (envelope == nullptr) return false;
  VORN_TRY(handle_task_run(session, *envelope, gateway, limits));
  return true;
}

vorn::Status run_task_mode(RoomSession& session, ModelGateway& gateway, const TaskLimits& limits) {
  vorn::log::info(kTarget, "waiting for broker-addressed task runs",
                  {{"agent", session.link.config.name}});
  // The bool is ignored, as idle waits and discarded events are both followed by another step. The
  // only way out is an error returned by VORN_TRY.
  for (;;) {
    VORN_TRY(task_runs_step(session, gateway, limits));
  }
}

}  // namespace vorn_agent
