/*
 * Runs the task-run code against a scripted broker and checks what it sent. The fixture calls
 * play() while the session waits; it answers each message that has reached the broker according to
 * the member settings and stores action requests, cancels, statuses and activities for the
 * assertions. A test therefore sets its outcome, scripts and cancellation point first, then calls
 * run() or task_runs_step, then reads the records. ModelTaskRuns adds scripted model replies, so
 * that plans of several steps can be tried. Durations are measured on the fixture's clock, which
 * the waits advance.
 */
#include "apps/agent/src/tasks/task_runs.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "apps/agent/src/model/test_gateway.h"
#include "apps/agent/src/testing/session_test_util.h"
#include "host/actions/context.h"
#include "host/actions/outcome.h"
#include "host/actions/record_json.h"
#include "host/folio/test_util.h"

namespace vorn_agent {
namespace {

using namespace vorn_wire;
using testing::SessionFixture;

// Names only what the tests vary; kind and resource label are fixed, and no input is declared, so
// the action takes no content unless a test adds one.
vorn_actions::door::SurveyRecord record(const std::string& resource_id, const std::string& key,
                                        const std::string& label) {
  vorn_actions::door::SurveyRecord r;
  r.resource_id = resource_id;
  r.action_key = key;
  r.resource_kind = "notes.page";
  r.resource_label = "Page";
  r.action_label = label;
  return r;
}

// The "7", the resource id and the action key return in the operation names that model plans use:
// "notes.page:1" with "export" is "broker:7:notes.page:1#export".
PublishedAction published(const vorn_actions::door::SurveyRecord& r) {
  return {"7", "notes", r.resource_id, r.action_key, vorn_actions::door::record_to_json(r).dump()};
}

// Builds the action context an envelope carries. For id "task-5" the resource is "task:task-5" and
// the group id is "task-5", while the title serves as resource label, group title and purpose.
std::string binding_context(const std::string& id, const std::string& title) {
  vorn_actions::context::ActionContext context;
  context.app = {"so.vorn.tasks", "Tasks"};
  context.resource = {"task:" + id, "task", title};
  context.action_label = "Agent task";
  context.group = vorn_actions::context::ContextGroup{id, title, "task"};
  context.purpose = title;
  return context.to_json().dump();
}

// Derives the ids from the run id: 5 gives "task-5" and "lease-5", so a status can be matched to
// its run. Version is 1 and model_permitted is false, which leaves planning to the keyword rules.
TaskEnvelope envelope(uint64_t run_id = 5, std::string title = "Export the page") {
  return {"task-" + std::to_string(run_id),
          title,
          "lease-" + std::to_string(run_id),
          binding_context("task-" + std::to_string(run_id), title),
          run_id,
          1,
          false};
}

constexpr char kReviewing[] = "Reviewing the permission-filtered action catalogue";

// A room whose broker plays the Task Center and the action host from a script.
class TaskRuns : public SessionFixture {
 protected:
  // The base is set up first, since joining needs its broker side. play() is handed over as a
  // callback because the code under test blocks while waiting for answers, and something must
  // supply them meanwhile.
  void SetUp() override {
    SessionFixture::SetUp();
    session_.emplace(join_playing(admitted_config(), [this] { play(); }));
    catalogue_ = {published(record("notes.page:1", "export", "Export page")),
                  published(record("notes.page:1", "archive", "Archive page"))};
  }

  // Answers everything now waiting at the broker, in order of arrival.
  void play() {
    for (Message& m : at_broker()) {
      if (auto* r = std::get_if<CatalogueRequest>(&m)) {
        // Copies the catalogue at request time, so a test may still change an entry after SetUp.
        deliver(CatalogueAnswer{r->seq, CataloguePage{catalogue_, std::nullopt, true, false}});
      } else if (auto* q = std::get_if<CancellationStatusQuery>(&m)) {
        // Counted before the silent and error branches, so unanswered queries count too.
        ++cancel_queries_;
        if (cancel_silent_) continue;
        if (cancel_error_) {
          deliver(CancellationStatus{q->run_id, false, cancel_error_});
          continue;
        }
        // Cancelled from the chosen query onwards: with cancel_at_ at 3, queries 1 and 2 say no,
        // and 3 and later say yes.
        deliver(CancellationStatus{q->run_id, cancel_at_ && cancel_queries_ >= *cancel_at_,
                                   std::nullopt});
      } else if (auto* a = std::get_if<TaskActionRequest>(&m)) {
        // Recorded before the silence check, so a request left unanswered can still be inspected.
        actions_.push_back(*a);
        if (action_silent_) continue;
        deliver(TaskActionAnswer{a->seq, a->run_id, a->invocation_id, outcome_, outcome_text_});
        // Sent right after the admission, so it is already on its way when the first pause begins.
        if (relayed_) deliver(InvocationAnswer{a->invocation_id, *relayed_});
      } else if (auto* s = std::get_if<InvocationStatusQuery>(&m)) {
        // Each invocation gets its own script, drawn from scripts_ at its first status query.
        auto& script = states_[s->invocation_id];
        if (script.empty()) script = next_script();
        InvocationState state = script.front();
        // The last state is kept and repeated. With {running, completed}, query 1 says running,
        // and query 2 and any later one say completed.
        if (script.size() > 1) script.pop_front();
        deliver(InvocationStatus{s->invocation_id, state});
      } else if (auto* c = std::get_if<InvocationCancel>(&m)) {
        cancels_.push_back(c->invocation_id);
        deliver(InvocationCancelAnswer{c->invocation_id, true});
      } else if (auto* t = std::get_if<TaskStatus>(&m)) {
        statuses_.push_back(*t);
      } else if (auto* p = std::get_if<Presence>(&m)) {
        if (auto* record = std::get_if<ActivityRecord>(&p->state)) activities_.push_back(*record);
      } else if (std::holds_alternative<CatalogueAnswer>(m)) {
      }
    }
  }
  std::deque<InvocationState> next_script() {
    // With no script left, the action stays admitted for good, which is how the tests make one
    // hang.
    return scripts_.empty() ? std::deque<InvocationState>{InvocationAdmitted{}} : [this] {
      auto s = scripts_.front();
      scripts_.pop_front();
      return s;
    }();
  }

  vorn::Status run(const TaskEnvelope& e) {
    auto status = handle_task_run(*session_, e, gateway_, limits_);
    // Collects what was sent after the last wait, above all the closing status, which nothing else
    // would pull from the broker's side.
    play();
    return status;
  }
  // "kind: text" of every status sent, in order.
  std::vector<std::string> statuses() const {
    // Indexed by the enum's numeric value, so this order must match that of TaskStatusKind.
    static const char* names[] = {"accepted", "progress", "completed", "failed", "cancelled"};
    std::vector<std::string> out;
    for (const TaskStatus& s : statuses_) {
      std::string line = names[static_cast<int>(s.kind)];
      if (!s.text.empty()) line += ": " + s.text;
      out.push_back(line);
    }
    return out;
  }

  // Optional because the session can only be made in SetUp, once the fixture is ready.
  std::optional<RoomSession> session_;
  // The gateway's own clock, separate from the one the durations are measured on.
  vorn::FakeClock model_clock_;
  testing::ScriptedGateway gateway_{model_clock_};
  TaskLimits limits_;
  std::vector<PublishedAction> catalogue_;
  // The 1-based number of the first cancellation query answered yes; empty means no run is
  // cancelled.
  std::optional<int> cancel_at_;
  bool cancel_silent_ = false;
  std::optional<std::string> cancel_error_;
  int cancel_queries_ = 0;
  bool action_silent_ = false;
  std::optional<InvocationState> relayed_;  // the provider's answer the broker relays
  TaskActionOutcome outcome_ = TaskActionOutcome::kAdmitted;
  std::string outcome_text_;
  // One script per followed action, used up in order.
  std::deque<std::deque<InvocationState>> scripts_;
  std::map<std::string, std::deque<InvocationState>> states_;
  std::vector<TaskActionRequest> actions_;
  std::vector<std::string> cancels_;
  std::vector<TaskStatus> statuses_;
  std::vector<ActivityRecord> activities_;
};

TEST_F(TaskRuns, RulesOnlyTaskCompletesOneBrokerAction) {
  // Two states, so two status queries: the first finds a report, the second the completion.
  scripts_ = {{InvocationRunning{InvocationReport{"r", "halfway"}},
               InvocationCompleted{{{"vorn.content:ab"}, std::nullopt}}}};
  const TaskEnvelope e = envelope();
  ASSERT_TRUE(run(e).ok());

  EXPECT_EQ(statuses(),
            (std::vector<std::string>{"accepted", std::string("progress: ") + kReviewing,
                                      "progress: Running 1/1 · Export page",
                                      "completed: Completed 1 broker-approved action(s)"}));
  for (const TaskStatus& s : statuses_) {
    EXPECT_EQ(s.run_id, 5u);
    EXPECT_EQ(s.lease, "lease-5");
  }
  ASSERT_EQ(actions_.size(), 1u);
  EXPECT_EQ(actions_[0].run_id, 5u);
  EXPECT_EQ(actions_[0].lease, "lease-5");
  EXPECT_EQ(actions_[0].seq, 2u);  // the catalogue request took 1
  EXPECT_EQ(actions_[0].resource_id, "notes.page:1");
  EXPECT_EQ(actions_[0].action_key, "export");
  EXPECT_EQ(actions_[0].arguments_json, "{}");
  EXPECT_TRUE(vorn::Uuid::parse(actions_[0].invocation_id).has_value());

  // One activity before any query and one after each of the two queries, which makes three.
  ASSERT_EQ(activities_.size(), 3u);
  EXPECT_EQ(activities_[0].state, ActivityState(ActivityStarted{}));
  EXPECT_EQ(activities_[1].state, ActivityState(ActivityReporting{"r", "halfway"}));
  EXPECT_EQ(activities_[2].state, ActivityState(ActivityFinished{}));
  EXPECT_EQ(activities_[2].queries, 2u);
  EXPECT_EQ(activities_[2].agent, "Claude");
  EXPECT_EQ(activities_[2].label, "Export page");
  EXPECT_EQ(activities_[2].action_context_json, e.action_context_json);
}

// A refused envelope must not take the mode down or disturb the run queued behind it.
TEST_F(TaskRuns, RefusedEnvelopeIsAnsweredLoggedAndSurvived) {
  TaskEnvelope e = envelope();
  // The only change from a valid envelope, so the refusal can come from nothing else.
  e.version = 2;
  deliver(e);
  deliver(envelope(6));
  scripts_ = {{InvocationCompleted{}}};
  ASSERT_TRUE(task_runs_step(*session_, gateway_, limits_).ok());
  play();
  EXPECT_EQ(statuses(),
            (std::vector<std::string>{
                "failed: The task envelope has an unsupported version or empty run id"}));
  EXPECT_TRUE(
      logged("WARN vorn_agent::session: refused malformed task run run_id=5 "
             "message=The task envelope has an unsupported version or empty run id"));
  // No cancellation query was made, so the refusal came before carry_out was entered.
  EXPECT_EQ(cancel_queries_, 0);

  // The second envelope was still in the queue; this step takes it and runs it to completion.
  statuses_.clear();
  ASSERT_TRUE(task_runs_step(*session_, gateway_, limits_).ok());
  play();
  EXPECT_EQ(statuses().back(), "completed: Completed 1 broker-approved action(s)");
}

TEST_F(TaskRuns, CancelledBeforePlanningSendsNoActionRequest) {
  // The first query is the one between the catalogue refresh and planning.
  cancel_at_ = 1;
  ASSERT_TRUE(run(envelope()).ok());
  EXPECT_EQ(statuses(),
            (std::vector<std::string>{"accepted", std::string("progress: ") + kReviewing,
                                      "cancelled: Cancelled before planning"}));
  EXPECT_TRUE(actions_.empty());
}

TEST_F(TaskRuns, CancelledWhileTheActionRunsCancelsTheInvocation) {
  cancel_at_ = 3;  // before planning, before the action, then while following it
  ASSERT_TRUE(run(envelope()).ok());
  EXPECT_EQ(statuses().back(), "cancelled: Cancelled while an action was running");
  ASSERT_EQ(actions_.size(), 1u);
  // The cancel has to name the very invocation id that was sent in the action request.
  EXPECT_EQ(cancels_, std::vector<std::string>{actions_[0].invocation_id});
  ASSERT_FALSE(activities_.empty());
  EXPECT_EQ(activities_.back().state,
            ActivityState(ActivityCancelled{"Cancelled from Task Center"}));
}

// No script is set, so each status query finds the action still admitted.
TEST_F(TaskRuns, HangingActionFailsAtTheFollowDeadline) {
  const auto start = clock_.now();
  ASSERT_TRUE(run(envelope()).ok());
  const char* text = "Task action did not reach a terminal state before its deadline";
  EXPECT_EQ(statuses().back(), std::string("failed: ") + text);
  EXPECT_GE(clock_.now() - start, std::chrono::seconds(30));
  // The extra second leaves room for the last round, which may end after the deadline.
  EXPECT_LT(clock_.now() - start, std::chrono::seconds(31));
  EXPECT_EQ(activities_.back().state, ActivityState(ActivityFailed{"timeout", text}));
  // More than 100 queries in under 31 seconds means that a round takes about 310 ms at most on
  // average.
  EXPECT_GT(activities_.back().queries, 100u);
}

TEST_F(TaskRuns, ARelayedTerminalAnswerEndsThePauseBeforeTheStatusQuery) {
  // Performs one run with a single completing query and returns how long it took, so that runs
  // differing only in the relayed answer can be compared.
  auto elapsed = [this](uint64_t run_id) {
    scripts_ = {{InvocationCompleted{}}};
    const auto start = clock_.now();
    EXPECT_TRUE(run(envelope(run_id)).ok());
    EXPECT_EQ(statuses().back(), "completed: Completed 1 broker-approved action(s)");
    return clock_.now() - start;
  };
  // The baseline, with nothing relayed and the pause waited out in full.
  const auto paused = elapsed(1);
  relayed_ = InvocationState(InvocationRunning{});  // not terminal: the pause goes on
  EXPECT_EQ(elapsed(2), paused);
  relayed_ = InvocationState(InvocationCompleted{});
  const auto answered = elapsed(3);
  // The saving is nearly the whole pause; one poll sleep is allowed for, as the wait may sleep
  // once before it sees the relayed answer.
  EXPECT_GE(paused - answered, session_->link.config.invocation.status_pause - kPollSleep);
  EXPECT_EQ(activities_.back().queries, 1u);  // the status query is still made
}

TEST_F(TaskRuns, TheFollowLimitComesFromTheSessionsInvocationLimits) {
  // Changed after joining and still effective, because follow_action reads the limits from the
  // session when it starts.
  session_->link.config.invocation.follow = std::chrono::milliseconds(200);
  const auto start = clock_.now();
  ASSERT_TRUE(run(envelope()).ok());
  EXPECT_EQ(statuses().back(),
            "failed: Task action did not reach a terminal state before its deadline");
  EXPECT_LT(clock_.now() - start, std::chrono::seconds(1));
}

// Each row ends the run and not the mode, so run() must succeed throughout. Rows that are never
// admitted need no states, since no status query is made for them.
TEST_F(TaskRuns, ActionAnswersAndTerminalStatesEndTheRun) {
  struct Case {
    const char* name;
    TaskActionOutcome outcome;
    std::string text;
    std::deque<InvocationState> states;
    std::string last_status;
  };
  const Case cases[] = {
      {"not admitted",
       TaskActionOutcome::kNotAdmitted,
       "the lease has expired",
       {},
       "failed: the lease has expired"},
      {"cancelled at admission",
       TaskActionOutcome::kCancelled,
       "",
       {},
       "cancelled: Cancelled while an action was running"},
      {"failed",
       TaskActionOutcome::kAdmitted,
       "",
       {InvocationFailed{"disk full"}},
       "failed: disk full"},
      {"cancelled by the host",
       TaskActionOutcome::kAdmitted,
       "",
       {InvocationCancelled{}},
       "cancelled: Cancelled while an action was running"},
  };
  // Raised before use, so the rows run as 11 to 14 and each has its own lease.
  uint64_t run_id = 10;
  for (const Case& c : cases) {
    statuses_.clear();
    outcome_ = c.outcome;
    outcome_text_ = c.text;
    // Replaces the whole queue, so a script left unused by a row that was not admitted cannot
    // reach the next row.
    scripts_ = {c.states};
    ASSERT_TRUE(run(envelope(++run_id)).ok()) << c.name;
    EXPECT_EQ(statuses().back(), c.last_status) << c.name;
  }
}

// Silence here is reported as a failed run, unlike silence on a cancellation query, which is an
// error.
TEST_F(TaskRuns, BrokerSilenceOnTheActionFailsOnlyTheRun) {
  action_silent_ = true;
  const auto start = clock_.now();
  ASSERT_TRUE(run(envelope()).ok());
  EXPECT_EQ(statuses().back(), "failed: the broker did not answer the task action request");
  // The request is given its full answer time, at least ten seconds under the default limits.
  EXPECT_GE(clock_.now() - start, std::chrono::seconds(10));
}

TEST_F(TaskRuns, BrokerErrorsAndCancellationSilenceEndTheMode) {
  outcome_ = TaskActionOutcome::kBrokerError;
  outcome_text_ = "the task center lost the run";
  auto status = run(envelope(1));
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(), "the task center lost the run");

  // The broker-error outcome is still set, but the cancellation check before planning comes first,
  // so its error is the one returned.
  cancel_error_ = "no such run";
  status = run(envelope(2));
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(), "no such run");

  cancel_error_.reset();
  cancel_silent_ = true;
  status = run(envelope(3));
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(), "the broker did not answer task cancellation status");
}

TEST_F(TaskRuns, PlanningFailuresEndTheRunWithThePlannersText) {
  ASSERT_TRUE(run(envelope(1, "sing a song")).ok());
  // Accepted, reviewing and failed: no "Running" status, because no step was ever started.
  ASSERT_EQ(statuses_.size(), 3u);
  EXPECT_EQ(statuses_.back().kind, TaskStatusKind::kFailed);
  // A result of 0 from rfind starting at 0 is a prefix test; the rest of the planner's text is
  // left open.
  EXPECT_EQ(statuses_.back().text.rfind("Rules-only planner could not choose an action: ", 0), 0u)
      << statuses_.back().text;

  // A model that may plan but cannot be reached falls back to the rules.
  statuses_.clear();
  TaskEnvelope e = envelope(2, "sing a song");
  e.model_permitted = true;
  ASSERT_TRUE(run(e).ok());
  EXPECT_EQ(statuses_.back().text.rfind("Model fallback could not choose an action: ", 0), 0u)
      << statuses_.back().text;
  EXPECT_TRUE(
      logged("INFO vorn_agent::session: model unavailable; using rules-only task planning"));
  EXPECT_TRUE(actions_.empty());
}

// Gives the session a model provider, so an envelope with model_permitted set is planned from the
// replies queued by plan(). Those tests must set that flag themselves.
class ModelTaskRuns : public TaskRuns {
 protected:
  void SetUp() override {
    TaskRuns::SetUp();
    session_->model_settings.provider =
        ModelProvider{"main", "Main", "model-x", {}, true, "messages"};
    session_->model_settings.timeout = vorn::Duration::from_millis(9000);
    session_->model_settings.use_model = true;
  }
  // Queues one whole planning conversation: first a call that lists the operations, then one that
  // submits the steps. Each run that is to be planned by the model needs its own call.
  void plan(Json steps) {
    gateway_.answer_blocks(
        Json::array({testing::tool_use("c1", "list_operations", Json::object())}));
    gateway_.answer_blocks(
        Json::array({testing::tool_use("c2", "plan", {{"steps", steps}, {"why", "w"}})}));
  }
  static Json step(const std::string& operation) {
    return {{"operation", operation}, {"arguments", Json::object()}};
  }
};

// The order of the plan must be the order of the requests, and the count in the progress text
// covers the whole plan.
TEST_F(ModelTaskRuns, TwoPlannedActionsRunInOrder) {
  plan(Json::array({step("broker:7:notes.page:1#export"), step("broker:7:notes.page:1#archive")}));
  scripts_ = {{InvocationCompleted{}}, {InvocationCompleted{}}};
  TaskEnvelope e = envelope(4, "Export and archive the page");
  e.model_permitted = true;
  ASSERT_TRUE(run(e).ok());
  EXPECT_EQ(statuses(),
            (std::vector<std::string>{"accepted", std::string("progress: ") + kReviewing,
                                      "progress: Running 1/2 · Export page",
                                      "progress: Running 2/2 · Archive page",
                                      "completed: Completed 2 broker-approved action(s)"}));
  ASSERT_EQ(actions_.size(), 2u);
  EXPECT_EQ(actions_[0].action_key, "export");
  EXPECT_EQ(actions_[1].action_key, "archive");
  // Consecutive although cancellation and status queries were sent in between: those do not draw
  // on the request sequence.
  EXPECT_EQ(actions_[1].seq, actions_[0].seq + 1);
}

TEST_F(ModelTaskRuns, ProducedContentFeedsTheNextActionAndIsRequiredByIt) {
  auto archive = record("notes.page:1", "archive", "Archive page");
  // The declared input is what makes archive take the content produced by the step before it.
  archive.input = vorn_actions::ActionInput{"the page", "", true};
  catalogue_[1] = published(archive);
  const std::string hash(64, 'a');
  plan(Json::array({step("broker:7:notes.page:1#export"), step("broker:7:notes.page:1#archive")}));
  // Only export has a script. Archive stays admitted until the follow deadline, so this run ends
  // as failed; the test looks only at the arguments archive was sent.
  scripts_ = {{InvocationCompleted{{{vorn_actions::outcome::content_id(hash)}, std::nullopt}}}};
  TaskEnvelope e = envelope(4, "Export and archive the page");
  e.model_permitted = true;
  ASSERT_TRUE(run(e).ok());
  ASSERT_EQ(actions_.size(), 2u);
  // The argument is the bare hash, taken out of the content id that export returned.
  EXPECT_EQ(actions_[1].arguments_json, "{\"value\":\"" + hash + "\"}");

  // Consuming content first has nothing to consume.
  actions_.clear();
  // The same action as the first step now has a null previous result, and it fails before a
  // request is made.
  plan(Json::array({step("broker:7:notes.page:1#archive")}));
  e.run_id = 6;
  ASSERT_TRUE(run(e).ok());
  EXPECT_EQ(statuses().back(), "failed: a content-consuming action has no preceding action result");
  EXPECT_TRUE(actions_.empty());
}

TEST_F(ModelTaskRuns, AStepThatIsNotABrokerActionFailsPlanning) {
  // The first step is valid, yet it must not run: the plan is rejected as a whole before any
  // action is requested.
  plan(Json::array({step("broker:7:notes.page:1#export"), step("none")}));
  TaskEnvelope e = envelope(4, "Export the page");
  e.model_permitted = true;
  ASSERT_TRUE(run(e).ok());
  EXPECT_EQ(statuses().back(), "failed: Model task plans must name broker-published actions");
  EXPECT_TRUE(actions_.empty());
}

TEST_F(TaskRuns, TrafficBetweenRunsIsDiscardedAndRunsQueue) {
  folio::testing::Fixture host;
  host.add("hello");
  deliver_mutation(MutationKind::kOwnRoute, host.doc.save());
  deliver(envelope(1));
  deliver(envelope(2));
  scripts_ = {{InvocationCompleted{}}, {InvocationCompleted{}}};
  // Each step takes one event, so the three steps below match the three deliveries. This one only
  // has to succeed.
  ASSERT_TRUE(task_runs_step(*session_, gateway_, limits_).ok());  // the mutation
  // The mutation was dropped and not applied, so the session still holds no document.
  EXPECT_EQ(session_->replicas.document(), nullptr);
  ASSERT_TRUE(task_runs_step(*session_, gateway_, limits_).ok());
  ASSERT_TRUE(task_runs_step(*session_, gateway_, limits_).ok());
  play();
  std::vector<uint64_t> completed;
  for (const TaskStatus& s : statuses_) {
    if (s.kind == TaskStatusKind::kCompleted) completed.push_back(s.run_id);
  }
  // Both runs completed, in the order they were delivered.
  EXPECT_EQ(completed, (std::vector<uint64_t>{1, 2}));
}

}  // namespace
}  // namespace vorn_agent
