// The document's run history: which agent runs changed the document, who
// assigned them and which history entries their steps produced.
//
// Run records live in the document itself, in the root list "runs" (created by
// the word-processor schema genesis, or here on first use), one map per run:
//   {"instruction", "actor", "assigned_by" (absent when unknown), "title",
//    "summary", "run" (the run id; absent in older records),
//    "steps": list of {"app", "resource", "description", "entry"}}
// so every replica sees the same history. Writes are staged in the open
// transaction; the caller commits.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/common/error.h"
#include "host/crdt/document.h"

namespace vorn_ui::history_source {

// The history entry id of a change: its hash in hex.
std::string entry_id_from_hash(const crdt::ChangeHash& hash);

// The newest history entry: the greatest head (heads are sorted), or nullopt
// for a document without history.
std::optional<std::string> newest_entry_id(const crdt::Document& doc);

namespace runs {

struct RunStep {
  std::string app_id;
  std::string resource_label;
  std::string description;
  std::string entry_id;
  bool operator==(const RunStep&) const = default;
};

struct RunDetails {
  std::string instruction;
  std::string actor_hex;
  std::optional<std::string> assigned_by;
  std::string title;
  std::string summary;
  std::optional<std::string> run_id;
  bool operator==(const RunDetails&) const = default;
};

struct RunRecord {
  RunDetails details;
  std::vector<RunStep> steps;
  bool operator==(const RunRecord&) const = default;
};

vorn::Status record_run_with_details(crdt::Document& doc, const RunDetails& details,
                                     const std::vector<RunStep>& steps);

// Every run in list order; entries that are not run maps are skipped.
std::vector<RunRecord> read_runs(const crdt::Document& doc);
// The same, only the records whose map `writer` created: what that participant
// recorded itself, not what another wrote in its name.
std::vector<RunRecord> read_runs_written_by(const crdt::Document& doc, const crdt::ActorId& writer);

}  // namespace runs
}  // namespace vorn_ui::history_source
