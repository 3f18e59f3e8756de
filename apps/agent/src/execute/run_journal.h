// The journal of runs in progress: what the agent must find in the document after
// a crash or a stop so that it never repeats work.
//
// A run is written into the journal before anything of it is done (its instruction,
// summary, assigner and the ids of the characters the agent read as the instruction),
// each edit of the document adds its step in the same change as the edit, and each
// operation requested from a provider is marked before the request goes out. The run's
// end deletes its entry in the change that writes its record, so an entry that is still
// there names a run that was begun and never ended.
//
// Layout, under the root map key "agent_runs":
//   {run id: {"actor", "paragraph", "instruction", "summary", "assigned_by" (optional),
//             "chars": the element ids as runs of one actor's consecutive counters,
//                      "{counter}@{actor hex}+{count}" joined by "," (one string: a list
//                      element per character cost the history some 150 bytes each; a
//                      list of "{counter}@{actor hex}", as earlier builds wrote, is read too),
//             "step {n}": the n-th step (from 0), a JSON array of its app, resource,
//                         description and entry,
//             "invocation {id}": a JSON array of the operation's label and state}}
// Steps and invocations are one value each, not maps of their own: the entry is
// deleted at the run's end and every object it held would stay in the history. Entries
// that earlier builds wrote ("steps": a list of maps, "invocations": a map of maps)
// still read. A step written with the edit it stands for carries an empty entry; its
// change is the one holding the step's own write, found when the journal is read.
//
// Only maps that the reading actor created itself count: another participant's
// writes, malformed entries and entries naming other actors read as absent. Writes
// are staged in the document's open transaction; the caller commits.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/agent/src/execute/run_record.h"
#include "host/common/error.h"
#include "host/crdt/document.h"

namespace vorn_agent {

inline constexpr std::string_view kJournalKey = "agent_runs";

// What became of an operation requested from a provider.
inline constexpr std::string_view kInvocationRequested = "requested";  // outcome unknown
inline constexpr std::string_view kInvocationCompleted = "completed";
inline constexpr std::string_view kInvocationFailed = "failed";

// Stages the run's entry (replacing one of the same id).
vorn::Status journal_open(crdt::Document& doc, const RunRecord& run, std::string_view actor_hex);

// Stages one step of the run. An empty entry id stands for the change that commits it.
vorn::Status journal_step(crdt::Document& doc, std::string_view run_id, const RunStep& step);

// Stages the state of one requested operation.
vorn::Status journal_invocation(crdt::Document& doc, std::string_view run_id,
                                std::string_view invocation_id, const RunInvocation& invocation);

// Stages the removal of the run's entry; nothing when there is none.
vorn::Status journal_close(crdt::Document& doc, std::string_view run_id);

// The runs `actor` began and did not end, as their records read, in run id order.
std::vector<RunRecord> read_open_runs(const crdt::Document& doc, const crdt::ActorId& actor);

// "{counter}@{actor hex}" and back; nullopt for anything else.
std::string elem_id_text(const crdt::ElemId& id);
std::optional<crdt::ElemId> parse_elem_id(std::string_view text);

// Element ids as runs ("{counter}@{actor hex}+{count}", joined by ",") and back; nullopt
// for anything malformed or naming more than `max_ids` ids.
std::string elem_id_runs_text(const std::vector<crdt::ElemId>& ids);
std::optional<std::vector<crdt::ElemId>> parse_elem_id_runs(std::string_view text, size_t max_ids);

}  // namespace vorn_agent
