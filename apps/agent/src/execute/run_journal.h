// The journal of runs in progress: what the agent must find in the document after
// a crash or a stop so that it never repeats work.
//
// A run is written into the journal before anything of it is done (its instruction,
// summary, assigner and the ids of the characters the agent read as the instruction),
// each edit of the document adds its step in the same change as the edit, and each
// operation requested from a provider is marked before the request goes out.
//
// Layout, under the root map key "agent_runs":
//   {actor hex: {"run": the open run's id (absent between runs), "actor", "paragraph",
//                "instruction", "summary", "assigned_by" (optional),
//                "chars": the element ids as runs of one actor's consecutive counters,
//                         "{counter}@{actor hex}+{count}" joined by ",",
//                "step {n}": the n-th step (from 0), a JSON array of its app, resource,
//                            description and entry,
//                "invocation {id}": a JSON array of the operation's label and state}}
// One entry per actor, reused by every run: a run's end deletes "run" and its steps and
// invocations in the change that writes its record, so an entry holding "run" names a run
// that was begun and never ended. Everything the document holds stays in its history, and
// a map, a key and their registers per run would stay with it for ever; reusing the entry
// adds only the values a run writes. A value equal to the one there is not written again.
//
// Entries that earlier builds wrote still read and end: one map per run under its run id
// (no "run" key; its end deleted the whole entry), with the characters as a list of
// "{counter}@{actor hex}", the steps as a "steps" list of maps and the invocations as an
// "invocations" map of maps.
//
// Only maps that the reading actor created itself, and values it wrote itself, count:
// another participant's writes, malformed entries and entries naming other actors read
// as absent. Writes are staged in the document's open transaction; the caller commits.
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

// Stages the run's opening in the actor's entry (replacing whatever run it held).
vorn::Status journal_open(crdt::Document& doc, const RunRecord& run, std::string_view actor_hex);

// Stages one step of the run. An empty entry id stands for the change that commits it.
vorn::Status journal_step(crdt::Document& doc, std::string_view run_id, const RunStep& step);

// Stages the state of one requested operation.
vorn::Status journal_invocation(crdt::Document& doc, std::string_view run_id,
                                std::string_view invocation_id, const RunInvocation& invocation);

// Stages the run's end: its entry no longer names it. Nothing when no entry names it.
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
