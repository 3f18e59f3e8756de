/*
 * Writes run records into the document's own tree and reads them back as plain structs. Writing
 * goes from the root list to a new map at its end, then to its text fields, and last to a nested
 * list of steps; the first failed write ends the call and is returned with one shared context.
 * Reading follows the same nesting and checks each value's type on the way, so a malformed entry
 * is skipped or read as empty instead of failing the call. Both directions spell out the same
 * keys, so a key has to change in both.
 */
#include "host/ui/history_source.h"

namespace vorn_ui::history_source {
namespace {

using crdt::ObjId;
using crdt::ObjType;
using crdt::ScalarValue;

constexpr char kRuns[] = "runs";

// What failed to write, as the store reported it.
vorn::Error run_record_error(const crdt::Error& e) {
  return vorn::Error(e).context("write the run record");
}

vorn::Status put_str(crdt::Document& doc, const ObjId& map, std::string_view key,
                     std::string_view value) {
  auto s = doc.put(map, key, ScalarValue::str(std::string(value)));
  if (!s.ok()) return run_record_error(s.error());
  return {};
}

// Reuses the root list when there is one. If the key is absent or holds something other than a
// list, a new list is put there, so callers can rely on getting a list id.
vorn::Result<ObjId> runs_list(crdt::Document& doc) {
  auto v = doc.get(ObjId::root(), kRuns);
  if (v && v->is_object() && v->obj_type() == ObjType::kList) return v->obj_id();
  auto list = doc.put_object(ObjId::root(), kRuns, ObjType::kList);
  if (!list.ok()) return run_record_error(list.error());
  return *list;
}

// A missing key, an object and a scalar that is not a string all read as "", so code that must
// tell absent from empty looks the value up itself.
std::string str_of(const crdt::Document& doc, const ObjId& map, std::string_view key) {
  auto v = doc.get(map, key);
  return v && v->is_scalar() && v->scalar().is_str() ? v->scalar().as_str() : "";
}

std::optional<ObjId> object(const std::optional<crdt::Value>& v, ObjType type) {
  if (!v || !v->is_object() || v->obj_type() != type) return std::nullopt;
  return v->obj_id();
}

vorn::Status write_step(crdt::Document& doc, const ObjId& steps, size_t index,
                        const runs::RunStep& step) {
  auto map = doc.insert_object(steps, index, ObjType::kMap);
  if (!map.ok()) return run_record_error(map.error());
  VORN_TRY(put_str(doc, *map, "app", step.app_id));
  VORN_TRY(put_str(doc, *map, "resource", step.resource_label));
  VORN_TRY(put_str(doc, *map, "description", step.description));
  return put_str(doc, *map, "entry", step.entry_id);
}

}  // namespace

std::string entry_id_from_hash(const crdt::ChangeHash& hash) { return hash.to_hex(); }

std::optional<std::string> newest_entry_id(const crdt::Document& doc) {
  std::vector<crdt::ChangeHash> heads = doc.heads();
  if (heads.empty()) return std::nullopt;
  return entry_id_from_hash(heads.back());
}

namespace runs {

vorn::Status record_run_with_details(crdt::Document& doc, const RunDetails& details,
                                     const std::vector<RunStep>& steps) {
  VORN_ASSIGN_OR_RETURN(auto list, runs_list(doc));
  // Inserting at the current length appends. record_undo_run relies on this to find the new map as
  // the last one.
  auto run = doc.insert_object(list, doc.length(list), ObjType::kMap);
  if (!run.ok()) return run_record_error(run.error());
  VORN_TRY(put_str(doc, *run, "instruction", details.instruction));
  VORN_TRY(put_str(doc, *run, "actor", details.actor_hex));
  if (details.assigned_by) VORN_TRY(put_str(doc, *run, "assigned_by", *details.assigned_by));
  VORN_TRY(put_str(doc, *run, "title", details.title));
  VORN_TRY(put_str(doc, *run, "summary", details.summary));
  if (details.run_id) VORN_TRY(put_str(doc, *run, "run", *details.run_id));
  auto list_of_steps = doc.put_object(*run, "steps", ObjType::kList);
  if (!list_of_steps.ok()) return run_record_error(list_of_steps.error());
  for (size_t i = 0; i < steps.size(); ++i) {
    // The list was just created, so i equals its length on each pass and the steps keep their
    // order.
    VORN_TRY(write_step(doc, *list_of_steps, i, steps[i]));
  }
  return {};
}

namespace {

std::vector<RunRecord> read_runs_of(const crdt::Document& doc, const crdt::ActorId* writer) {
  std::vector<RunRecord> out;
  auto list = object(doc.get(ObjId::root(), kRuns), ObjType::kList);
  if (!list) return out;
  for (const crdt::Value& v : doc.list_values(*list)) {
    if (!v.is_object() || v.obj_type() != ObjType::kMap) continue;
    const ObjId& run = v.obj_id();
    // Compares the actor of the operation that created the map, not the "actor" text, which the
    // writer can set to anything. A null writer lets every run map through.
    if (writer && run.op().actor != *writer) continue;
    RunRecord r;
    r.details.instruction = str_of(doc, run, "instruction");
    r.details.actor_hex = str_of(doc, run, "actor");
    // Read without str_of, so a missing value stays nullopt and is not confused with an empty
    // string.
    auto by = doc.get(run, "assigned_by");
    if (by && by->is_scalar() && by->scalar().is_str())
      r.details.assigned_by = by->scalar().as_str();
    r.details.title = str_of(doc, run, "title");
    r.details.summary = str_of(doc, run, "summary");
    auto id = doc.get(run, "run");
    if (id && id->is_scalar() && id->scalar().is_str()) r.details.run_id = id->scalar().as_str();
    // A run without a step list is still returned, with no steps.
    if (auto steps = object(doc.get(run, "steps"), ObjType::kList)) {
      for (const crdt::Value& s : doc.list_values(*steps)) {
        if (!s.is_object() || s.obj_type() != ObjType::kMap) continue;
        r.steps.push_back({str_of(doc, s.obj_id(), "app"), str_of(doc, s.obj_id(), "resource"),
                           str_of(doc, s.obj_id(), "description"),
                           str_of(doc, s.obj_id(), "entry")});
      }
    }
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace

std::vector<RunRecord> read_runs(const crdt::Document& doc) { return read_runs_of(doc, nullptr); }

std::vector<RunRecord> read_runs_written_by(const crdt::Document& doc,
                                            const crdt::ActorId& writer) {
  return read_runs_of(doc, &writer);
}

}  // namespace runs
}  // namespace vorn_ui::history_source
