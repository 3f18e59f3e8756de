/*
 * Turns stored run records into runs that can be looked up, reverted and recorded as undone.
 * list_runs joins each record with the map it came from and settles its id; find_run and
 * undone_runs build on that result. An undo then takes two stages: stage_undo stages the revert,
 * and once the caller has a commit whose hash can serve as a step entry, record_undo_run appends a
 * run that points back at the undone one through its "undoes" key.
 */
#include "host/ui/run_undo.h"

#include <unordered_set>

#include "host/folio/schema.h"

namespace vorn_ui::history_source::runs {
namespace {

using crdt::ObjId;
using crdt::ObjType;

constexpr char kUndoes[] = "undoes";
constexpr std::string_view kAgentRun = "agent-run:";

std::optional<std::string> str_at(const crdt::Document& doc, const ObjId& map,
                                  std::string_view key) {
  auto v = doc.get(map, key);
  if (!v || !v->is_scalar() || !v->scalar().is_str()) return std::nullopt;
  return v->scalar().as_str();
}

// The run maps of the history, in the order read_runs lists them.
std::vector<ObjId> run_maps(const crdt::Document& doc) {
  std::vector<ObjId> out;
  // The filter below has to match the one in read_runs. list_runs pairs both results by index, so
  // an entry skipped in only one of them would join a record to the wrong map.
  auto list = folio::schema::obj_at(doc, ObjId::root(), folio::schema::kRuns, ObjType::kList);
  if (!list) return out;
  for (const crdt::Value& v : doc.list_values(*list)) {
    if (v.is_object() && v.obj_type() == ObjType::kMap) out.push_back(v.obj_id());
  }
  return out;
}

// The run id a change was stamped with: its message reads "{label} — {run id}: {purpose}".
std::optional<std::string> stamped_run_id(const crdt::Document& doc, const RunStep& step) {
  auto hash = crdt::ChangeHash::from_hex(step.entry_id);
  if (!hash) return std::nullopt;
  auto change = doc.get_change_by_hash(*hash);
  if (!change || !change->message) return std::nullopt;
  const std::string& message = *change->message;
  size_t at = message.find(" — ");
  if (at == std::string::npos) return std::nullopt;
  // Advances by the separator's size in bytes, since the dash takes more than one byte in UTF-8.
  at += std::string_view(" — ").size();
  // The search needs a colon followed by a space, so the colon inside the id does not end it:
  // "Agent task — agent-run:p1: add words" gives "agent-run:p1". Without such an end the rest of
  // the message is the id.
  size_t end = message.find(": ", at);
  std::string id = message.substr(at, end == std::string::npos ? std::string::npos : end - at);
  if (id.empty()) return std::nullopt;
  return id;
}

}  // namespace

std::vector<ListedRun> list_runs(const crdt::Document& doc) {
  std::vector<RunRecord> records = read_runs(doc);
  std::vector<ObjId> maps = run_maps(doc);
  std::vector<ListedRun> out;
  for (size_t i = 0; i < records.size() && i < maps.size(); ++i) {
    ListedRun run;
    run.record = std::move(records[i]);
    run.writer = maps[i].op().actor;
    std::optional<std::string> id = run.record.details.run_id;
    // Steps are searched only when the record has no "run" entry, and the first stamped one wins.
    // An entry that is present but empty also stops the search, and the run gets its place as id,
    // such as "run-1" for i = 0.
    for (size_t s = 0; !id && s < run.record.steps.size(); ++s) {
      id = stamped_run_id(doc, run.record.steps[s]);
    }
    run.id = id && !id->empty() ? *id : "run-" + std::to_string(i + 1);
    // The size check keeps a bare prefix from yielding an empty paragraph id; "agent-run:p1"
    // yields "p1".
    if (run.id.starts_with(kAgentRun) && run.id.size() > kAgentRun.size()) {
      run.paragraph = run.id.substr(kAgentRun.size());
    }
    run.undoes = str_at(doc, maps[i], kUndoes);
    out.push_back(std::move(run));
  }
  return out;
}

std::optional<ListedRun> find_run(const crdt::Document& doc, std::string_view id) {
  std::vector<ListedRun> runs = list_runs(doc);
  for (size_t i = 0; i < runs.size(); ++i) {
    // The earliest run that matches either way is returned, so an id that equals a place number
    // competes with that place by order.
    if (runs[i].id == id || std::to_string(i + 1) == id) return runs[i];
  }
  return std::nullopt;
}

std::vector<bool> undone_runs(const std::vector<ListedRun>& runs) {
  std::vector<bool> undone(runs.size(), false);
  std::unordered_set<std::string> undone_later;  // ids undone by a later run still in force
  // Goes from newest to oldest, because whether an undo counts depends on the runs after it. With
  // A, B undoing A and C undoing B, C marks B, B then no longer marks A, and the result is false,
  // true, false.
  for (size_t i = runs.size(); i-- > 0;) {
    undone[i] = undone_later.count(runs[i].id) > 0;
    if (!undone[i] && runs[i].undoes) undone_later.insert(*runs[i].undoes);
  }
  return undone;
}

vorn::Result<UndoStaged> stage_undo(crdt::Document& doc, const ListedRun& run,
                                    std::string_view app_id) {
  UndoStaged staged{run, {}, {}};
  std::vector<crdt::ChangeHash> changes;
  for (const RunStep& step : run.record.steps) {
    auto hash = crdt::ChangeHash::from_hex(step.entry_id);
    // Both tests are needed: another application's entry may also parse as a hash, and an entry of
    // this application may not be a hash at all.
    if (step.app_id != app_id || !hash) {
      staged.elsewhere.push_back(step);
      continue;
    }
    changes.push_back(*hash);
  }
  folio::revert::RevertOptions options;
  // Passes on the paragraph that started the run, so the revert can treat it apart from the other
  // blocks; it is nullopt for runs without one.
  options.keep_block = run.paragraph;
  VORN_ASSIGN_OR_RETURN(staged.revert, folio::revert::stage_revert(doc, changes, options));
  return staged;
}

std::vector<std::string> left_as_is(const UndoStaged& staged) {
  std::vector<std::string> out;
  for (const folio::revert::Unreverted& item : staged.revert.unreverted) {
    std::string phrase = folio::revert::describe(item);
    if (item.reason == folio::revert::Unreverted::Reason::kChangedSince) {
      phrase += " someone has since changed";
    }
    out.push_back(std::move(phrase));
  }
  for (const RunStep& step : staged.elsewhere) {
    const std::string what = "\"" + step.description + "\"";
    // A step whose entry parses was set aside only because its application differs, so naming that
    // application is accurate. Otherwise the entry is no change hash and the general phrase is
    // used.
    out.push_back(crdt::ChangeHash::from_hex(step.entry_id)
                      ? what + " in " + step.app_id
                      : what + ", which another application performed");
  }
  return out;
}

std::string join_phrases(const std::vector<std::string>& phrases) {
  std::string out;
  for (size_t i = 0; i < phrases.size(); ++i) {
    if (i > 0) out += i + 1 == phrases.size() ? " and " : ", ";
    out += phrases[i];
  }
  return out;
}

std::string undo_instruction(const RunRecord& undone) {
  return "Undo — " + undone.details.instruction;
}

vorn::Status record_undo_run(crdt::Document& doc, const RunDetails& details,
                             const std::vector<RunStep>& steps, std::string_view run_id,
                             std::string_view undone_id) {
  RunDetails with_id = details;
  with_id.run_id = std::string(run_id);
  VORN_TRY(record_run_with_details(doc, with_id, steps));
  // The maps are listed again after the write, so the last one is the run just appended, even
  // though it is not committed yet.
  std::vector<ObjId> maps = run_maps(doc);
  if (maps.empty()) return vorn::Error("write the run record: it is not in the history");
  auto s = doc.put(maps.back(), kUndoes, crdt::ScalarValue::str(std::string(undone_id)));
  if (!s.ok()) return vorn::Error(s.error()).context("write the run record");
  return {};
}

}  // namespace vorn_ui::history_source::runs
