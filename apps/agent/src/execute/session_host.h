// The room session as execution sees it: the document replica with its context slot,
// the current run, the connection and the pace (EditHost), and the performer of
// operation steps (StepPerformer).
//
// Both borrow the session and the running mode's ExecutionState for one
// instruction's execution; both must outlive them. Single-threaded, like the session.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "apps/agent/src/execute/execute.h"
#include "apps/agent/src/execute/run.h"
#include "apps/agent/src/room/session.h"

namespace vorn_agent {

// What one performed operation produced. A local operation's output is empty and
// carries what the application denotes afterwards; a brokered one carries the
// action host's output and never denoted content.
struct OperationResult {
  vorn_wire::ActionOutput output;
  std::optional<std::string> denoted_content;
};

// What execution keeps between the steps of a mode: the open run and the operations
// done in the current sequence. Owned by the mode (watch, task runs).
struct ExecutionState {
  std::optional<RunRecord> current_run;
  // By operation id, NUL, compact arguments.
  std::map<std::string, OperationResult> performed_invocations;
  // Set (by a signal handler) when the agent is asked to stop; null when nothing asks.
  const std::atomic<bool>* stop = nullptr;
  // The runs interrupted before this session were looked for (recover_interrupted_runs).
  bool recovered = false;

  bool stop_requested() const { return stop != nullptr && stop->load(); }
};

class SessionEditHost final : public EditHost {
 public:
  SessionEditHost(RoomSession& session, ExecutionState& state) : session_(session), state_(state) {}

  crdt::Document* document() override;
  vorn::Result<folio::model::BlockList> document_blocks() override;
  std::optional<ActionContext>* document_context() override;
  void clear_app_contexts() override;
  std::optional<RunRecord>& current_run() override { return state_.current_run; }
  vorn::Status send_update(std::string bytes) override;
  vorn::Status send_presence(vorn_wire::Location location, vorn_wire::PresenceState state) override;
  vorn::Clock& clock() override { return session_.link.wire.clock(); }
  std::chrono::milliseconds pace() const override;
  const std::string& agent_name() const override { return session_.link.config.name; }
  const std::string& app_id() const override { return session_.link.config.app; }
  const std::optional<std::string>& record() const override { return session_.link.config.record; }
  bool stop_requested() const override { return state_.stop_requested(); }
  void journal_committed(uint64_t revision, size_t changes) override;

 private:
  RoomSession& session_;
  ExecutionState& state_;
};

// Performs operation steps: through the room's action host when a provider
// publishes the operation, else on the agent's own replicas, looking at the
// instruction paragraph `paragraph_id` as the planner did. The performed-
// invocations map lives in the ExecutionState; the previous result here.
class SessionStepPerformer final : public StepPerformer {
 public:
  SessionStepPerformer(RoomSession& session, ExecutionState& state, EditHost& host,
                       std::string paragraph_id)
      : session_(session), state_(state), host_(host), paragraph_id_(std::move(paragraph_id)) {}

  void start_sequence() override;
  vorn::Result<StepOutcome> perform_step(const PlannedStep::Action& step,
                                         bool consumes_content) override;

 private:
  // The brokered or the local path; nullopt result when the step was not done.
  vorn::Result<std::pair<StepOutcome, std::optional<OperationResult>>> perform(
      const PlannedStep::Action& step, const Json& arguments);

  RoomSession& session_;
  ExecutionState& state_;
  EditHost& host_;
  std::string paragraph_id_;
  std::optional<PreviousResult> previous_;
};

// Once per session, when the document is there: ends the runs this agent began before
// and never ended (recovery.h) and answers every paragraph it has begun a run for.
vorn::Result<std::set<std::string>> recover_interrupted_runs(RoomSession& session,
                                                             ExecutionState& state);

// Opens the run for the instruction in paragraph `block`, with the decision's
// `summary`, and carries out `steps`.
vorn::Status execute_instruction(RoomSession& session, ExecutionState& state,
                                 const std::string& block, const std::string& instruction,
                                 std::optional<std::string> summary,
                                 const std::vector<ExecutionStep>& steps);

}  // namespace vorn_agent
