// `vorn-room task`: submits one task to the room's Task Center for an agent and
// follows its statuses, printing one JSON line per status.
#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <string>

#include "host/common/clock.h"
#include "host/common/error.h"
#include "host/ui/collaboration.h"
#include "host/wire/messages.h"

namespace vorn_room {

struct TaskOptions {
  vorn_wire::TaskSubmission submission;
  std::optional<std::chrono::milliseconds> cancel_after;  // after the run id is known
  std::chrono::milliseconds silence{60'000};              // give up after this long
};

// Exit statuses: completed 0, failed 1, cancelled 3, nothing for the silence limit 4.
inline constexpr int kTaskCompleted = 0;
inline constexpr int kTaskFailed = 1;
inline constexpr int kTaskCancelled = 3;
inline constexpr int kTaskSilent = 4;

// An action context that binds `task_id` and `title` (group of kind "task", the
// title as label and purpose), as JSON text.
std::string binding_context(const std::string& app_id, const std::string& task_id,
                            const std::string& title);

// The envelope a --raw-envelope object describes: its members `task_id`, `title`,
// `lease`, `action_context` (the context as JSON text), `run_id`, `version` and
// `model_permitted` as given, unchecked; an absent member keeps its value in `base`.
// Errors: text that is not a JSON object, or a member of the wrong JSON type.
vorn::Result<vorn_wire::TaskEnvelope> raw_envelope(const std::string& json,
                                                   vorn_wire::TaskEnvelope base);

// {"status": "...", "text": "...", "run_id": n}
std::string status_line(const vorn_wire::TaskStatus& status);

// The exit status a status ends the submitter with; nullopt while the run goes on.
std::optional<int> exit_status(vorn_wire::TaskStatusKind kind);

// Submits the task and follows it until a terminal status, the silence limit or `stop`.
vorn::Result<int> run_task_submitter(vorn_ui::collaboration::CollaborationManager& mgr,
                                     const TaskOptions& options, const std::atomic<bool>& stop,
                                     vorn::Clock& clock);

}  // namespace vorn_room
