/*
 * Sends one task submission and follows it by polling the connection in a single loop. Status
 * events are printed through status_line and then judged by exit_status, whose first non-empty
 * answer becomes the result. Between polls the loop tests the cancel delay and the silence limit.
 * binding_context and raw_envelope stand apart: they prepare values for a submission and touch no
 * connection.
 */
#include "tools/room/task_submit.h"

#include <poll.h>

#include <iostream>
#include <nlohmann/json.hpp>

#include "host/actions/context.h"

namespace vorn_room {
namespace {

const char* status_name(vorn_wire::TaskStatusKind kind) {
  switch (kind) {
    case vorn_wire::TaskStatusKind::kAccepted:
      return "accepted";
    case vorn_wire::TaskStatusKind::kProgress:
      return "progress";
    case vorn_wire::TaskStatusKind::kCompleted:
      return "completed";
    case vorn_wire::TaskStatusKind::kFailed:
      return "failed";
    case vorn_wire::TaskStatusKind::kCancelled:
      return "cancelled";
  }
  return "unknown";
}

}  // namespace

std::string binding_context(const std::string& app_id, const std::string& task_id,
                            const std::string& title) {
  vorn_actions::context::ActionContext context;
  context.app = {app_id, "Task Center"};
  context.resource = {task_id, "task", title};
  context.action_label = "Task";
  context.group = vorn_actions::context::ContextGroup{task_id, title, "task"};
  context.purpose = title;
  return context.to_json().dump();
}

vorn::Result<vorn_wire::TaskEnvelope> raw_envelope(const std::string& json,
                                                   vorn_wire::TaskEnvelope base) {
  auto object = nlohmann::json::parse(json, nullptr, false);
  if (object.is_discarded() || !object.is_object()) {
    return vorn::Error("--raw-envelope is not a JSON object");
  }
  // get() throws when a member has the wrong type, and one such member rejects the whole object.
  // contains() is true for an explicit null, so `"title": null` is an error and does not fall back
  // to `base`.
  try {
    if (object.contains("task_id")) base.task_id = object["task_id"].get<std::string>();
    if (object.contains("title")) base.title = object["title"].get<std::string>();
    if (object.contains("lease")) base.lease = object["lease"].get<std::string>();
    if (object.contains("action_context")) {
      base.action_context_json = object["action_context"].get<std::string>();
    }
    if (object.contains("run_id")) base.run_id = object["run_id"].get<uint64_t>();
    if (object.contains("version")) base.version = object["version"].get<uint16_t>();
    if (object.contains("model_permitted")) {
      base.model_permitted = object["model_permitted"].get<bool>();
    }
  } catch (const nlohmann::json::exception& e) {
    return vorn::Error(std::string("--raw-envelope has a member of the wrong type: ") + e.what());
  }
  return base;
}

std::string status_line(const vorn_wire::TaskStatus& status) {
  // ordered_json keeps the members in this order; the plain json type would sort them and put
  // run_id first.
  nlohmann::ordered_json line = {
      {"status", status_name(status.kind)}, {"text", status.text}, {"run_id", status.run_id}};
  // Indent -1 keeps the object on one line. The replace handler puts U+FFFD in place of invalid
  // UTF-8, where the default handler would throw on a status text from the room.
  return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<int> exit_status(vorn_wire::TaskStatusKind kind) {
  switch (kind) {
    case vorn_wire::TaskStatusKind::kCompleted:
      return kTaskCompleted;
    case vorn_wire::TaskStatusKind::kFailed:
      return kTaskFailed;
    case vorn_wire::TaskStatusKind::kCancelled:
      return kTaskCancelled;
    default:
      return std::nullopt;
  }
}

vorn::Result<int> run_task_submitter(vorn_ui::collaboration::CollaborationManager& mgr,
                                     const TaskOptions& options, const std::atomic<bool>& stop,
                                     vorn::Clock& clock) {
  VORN_TRY(mgr.send(options.submission));
  // Starts the silence limit at the submission, so a room that never answers also runs into it.
  auto last_heard = clock.now();
  std::optional<uint64_t> run_id;
  std::optional<vorn::Clock::Instant> known_at;
  bool cancel_sent = false;
  while (!stop) {
    VORN_ASSIGN_OR_RETURN(auto events, mgr.poll());
    for (const auto& event : events) {
      const auto* status = event.get<vorn_wire::TaskStatus>();
      // Other room traffic does not count as hearing from the task and leaves the silence limit
      // running.
      if (status == nullptr) continue;
      last_heard = clock.now();
      std::cout << status_line(*status) << std::endl;
      // A run id of 0 means not known yet. The first other value is kept, and the cancel delay
      // counts from its arrival.
      if (status->run_id != 0 && !run_id) {
        run_id = status->run_id;
        known_at = clock.now();
      }
      // Tested after printing, so the terminal status gets its line too. Events behind it in the
      // same batch are dropped.
      if (auto code = exit_status(status->kind)) return *code;
    }
    const auto now = clock.now();
    // With a delay of 500 ms and a run id learned at 2000 ms, the cancel goes out on the first
    // pass at or after 2500 ms. It is sent once and does not end the loop, which still waits for a
    // terminal status or for silence.
    if (options.cancel_after && run_id && !cancel_sent &&
        now - *known_at >= *options.cancel_after) {
      VORN_TRY(mgr.send(vorn_wire::TaskCancel{*run_id}));
      cancel_sent = true;
    }
    if (now - last_heard >= options.silence) return kTaskSilent;
    // Waits at most 10 ms for input, which bounds how late `stop` and the two time limits are
    // noticed.
    pollfd p{mgr.fd(), POLLIN, 0};
    ::poll(&p, 1, 10);
  }
  return kTaskSilent;
}

}  // namespace vorn_room
