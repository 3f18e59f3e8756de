// The room session as execution sees it: the document replica with its context slot,
// the current run, the connection and the pace (EditHost), and the performer of
// operation steps (StepPerformer).
//
// Both borrow the session for one instruction's execution; the session must outlive
// them. Single-threaded, like the session.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "apps/agent/src/execute.h"
#include "apps/agent/src/run.h"
#include "apps/agent/src/session.h"

namespace vorn_agent {

class SessionEditHost final : public EditHost {
 public:
  explicit SessionEditHost(RoomSession& session) : session_(session) {}

  crdt::Document* document() override;
  vorn::Result<folio::model::BlockList> document_blocks() override;
  std::optional<ActionContext>* document_context() override;
  void clear_app_contexts() override;
  std::optional<RunRecord>& current_run() override { return session_.current_run; }
  vorn::Status send_update(std::string bytes) override;
  vorn::Status send_presence(vorn_wire::Location location, vorn_wire::PresenceState state) override;
  vorn::Clock& clock() override { return session_.wire.clock(); }
  std::chrono::milliseconds pace() const override;
  const std::string& agent_name() const override { return session_.config.name; }
  const std::string& app_id() const override { return session_.config.app; }
  const std::optional<std::string>& record() const override { return session_.config.record; }

 private:
  RoomSession& session_;
};

// Performs operation steps: through the room's action host when a provider
// publishes the operation, else on the agent's own replicas, looking at the
// instruction paragraph `paragraph_id` as the planner did. The performed-
// invocations map lives in the session; the previous result here.
class SessionStepPerformer final : public StepPerformer {
 public:
  SessionStepPerformer(RoomSession& session, EditHost& host, std::string paragraph_id)
      : session_(session), host_(host), paragraph_id_(std::move(paragraph_id)) {}

  void start_sequence() override;
  vorn::Result<StepOutcome> perform_step(const PlannedStep::Action& step,
                                         bool consumes_content) override;

 private:
  // The brokered or the local path; nullopt result when the step was not done.
  vorn::Result<std::pair<StepOutcome, std::optional<OperationResult>>> perform(
      const PlannedStep::Action& step, const Json& arguments);

  RoomSession& session_;
  EditHost& host_;
  std::string paragraph_id_;
  std::optional<PreviousResult> previous_;
};

// Opens the run for the instruction in paragraph `block` and carries out `steps`.
vorn::Status execute_instruction(RoomSession& session, const std::string& block,
                                 const std::string& instruction,
                                 const std::vector<ExecutionStep>& steps);

}  // namespace vorn_agent
