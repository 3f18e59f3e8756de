/*
 * Decides whether a delivered task envelope may run, going from plain field checks to parsing its
 * action context and comparing that context with the envelope. It keeps no state and returns the
 * first failure as text.
 */
#include "apps/agent/src/tasks/envelope.h"

#include "host/actions/context.h"

namespace vorn_agent {
namespace {

// Empty text counts as blank too, since the search then finds nothing.
bool blank(const std::string& text) {
  return text.find_first_not_of(" \t\n\r\f\v") == std::string::npos;
}

// Whether the context names this task as its group and its title as its purpose.
bool binds_task(const vorn_actions::context::ActionContext& context,
                const vorn_wire::TaskEnvelope& envelope) {
  // The tests for presence come first so that neither optional is dereferenced while empty.
  return context.group && context.group->id == envelope.task_id &&
         context.group->label == envelope.title && context.group->kind == "task" &&
         context.purpose && *context.purpose == envelope.title;
}

}  // namespace

std::optional<std::string> refuse_envelope(const vorn_wire::TaskEnvelope& envelope) {
  if (envelope.version != 1 || envelope.run_id == 0) {
    return "The task envelope has an unsupported version or empty run id";
  }
  if (blank(envelope.task_id) || envelope.task_id.size() > kMaxTaskIdBytes ||
      blank(envelope.title) || envelope.title.size() > kMaxTaskTitleBytes ||
      envelope.lease.empty() || envelope.lease.size() > kMaxLeaseBytes) {
    return "The task envelope has an invalid id, title, or lease";
  }
  // With exceptions turned off, malformed JSON comes back as a discarded value, which must be
  // ruled out before from_json sees it.
  auto json = vorn_actions::Json::parse(envelope.action_context_json, nullptr, false);
  if (json.is_discarded()) return "The task has an invalid action context";
  auto context = vorn_actions::context::ActionContext::from_json(json);
  if (!context.ok()) return "The task has an invalid action context";
  if (!binds_task(*context, envelope)) {
    return "The task action context does not bind this task title and id";
  }
  return std::nullopt;
}

}  // namespace vorn_agent
