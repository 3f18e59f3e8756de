#include "apps/agent/src/execute/recovery.h"

#include "apps/agent/src/execute/run_journal.h"
#include "host/common/log.h"
#include "host/folio/history.h"
#include "host/ui/history_source.h"

namespace vorn_agent {
namespace {

constexpr std::string_view kSessionTarget = "vorn_agent::session";
constexpr std::string_view kRunIdPrefix = "agent-run:";
// How the agent's run context opens the message of every commit it stamps.
constexpr std::string_view kStampPrefix = "Agent task \u2014 agent-run:";

// The paragraph ids a stamped commit message may name: the run id ends at a colon (the
// purpose follows) or at the message's end. Ids hold no spaces.
void add_stamped_paragraphs(std::string_view message, std::set<std::string>& out) {
  if (message.substr(0, kStampPrefix.size()) != kStampPrefix) return;
  std::string_view rest = message.substr(kStampPrefix.size());
  for (size_t end = 0; end <= rest.size(); ++end) {
    if (end < rest.size() && rest[end] == ' ') return;
    if ((end == rest.size() || rest[end] == ':') && end > 0) {
      out.emplace(rest.substr(0, end));
    }
  }
}

}  // namespace

vorn::Result<std::set<std::string>> recover_runs(EditHost& host) {
  std::set<std::string> begun;
  crdt::Document* doc = host.document();
  if (!doc) return begun;
  const crdt::ActorId actor(host.agent_name());
  const std::string hex = actor.to_hex();

  for (const auto& record : vorn_ui::history_source::runs::read_runs_written_by(*doc, actor)) {
    const std::optional<std::string>& id = record.details.run_id;
    if (id && id->rfind(kRunIdPrefix, 0) == 0) begun.insert(id->substr(kRunIdPrefix.size()));
  }
  for (const folio::history::Version& version : folio::history::versions(*doc, hex)) {
    if (version.author == hex && version.message) add_stamped_paragraphs(*version.message, begun);
  }

  for (RunRecord& run : read_open_runs(*doc, actor)) {
    begun.insert(run.paragraph_id);
    vorn::log::info(kSessionTarget, "ending a run that was interrupted",
                    {{"block", run.paragraph_id}, {"steps", std::to_string(run.steps.size())}});
    const std::string reply = host.agent_name() + ": " + interrupted_reply(run);
    host.current_run() = std::move(run);
    if (std::optional<ActionContext>* slot = host.document_context()) *slot = run_context(host);
    VORN_TRY(end_run(host, {RunEnding::Kind::kReply, reply}));
    doc = host.document();
    if (!doc) break;
  }
  return begun;
}

}  // namespace vorn_agent
