#include "apps/agent/src/execute/run_journal.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <nlohmann/json.hpp>

#include "host/ui/history_source.h"

namespace vorn_agent {
namespace {

// More characters than any instruction paragraph holds; what a malformed entry can make
// a reader allocate.
constexpr size_t kMaxInstructionChars = size_t{1} << 18;

using crdt::ObjId;
using crdt::ObjType;
using crdt::ScalarValue;

constexpr std::string_view kRunIdPrefix = "agent-run:";
// Keys of an entry's steps and invocations (one string each, see the header).
constexpr std::string_view kStepPrefix = "step ";
constexpr std::string_view kInvocationPrefix = "invocation ";
// More steps than any run takes; what a malformed entry can make a reader collect.
constexpr size_t kMaxSteps = 4096;

vorn::Error journal_error(const crdt::Error& e) {
  return vorn::Error(e).context("write the run journal");
}

vorn::Status put_str(crdt::Document& doc, const ObjId& map, std::string_view key,
                     std::string_view value) {
  auto put = doc.put(map, key, ScalarValue::str(std::string(value)));
  if (!put.ok()) return journal_error(put.error());
  return {};
}

vorn::Status delete_key(crdt::Document& doc, const ObjId& map, std::string_view key) {
  auto deleted = doc.delete_key(map, key);
  if (!deleted.ok()) return journal_error(deleted.error());
  return {};
}

vorn::Result<ObjId> put_object(crdt::Document& doc, const ObjId& map, std::string_view key,
                               ObjType type) {
  auto made = doc.put_object(map, key, type);
  if (!made.ok()) return journal_error(made.error());
  return *made;
}

std::optional<std::string> str_at(const crdt::Document& doc, const ObjId& map,
                                  std::string_view key) {
  auto v = doc.get(map, key);
  if (!v || !v->is_scalar() || !v->scalar().is_str()) return std::nullopt;
  return v->scalar().as_str();
}

std::optional<ObjId> object_at(const crdt::Document& doc, const ObjId& map, std::string_view key,
                               ObjType type) {
  auto v = doc.get(map, key);
  if (!v || !v->is_object() || v->obj_type() != type) return std::nullopt;
  return v->obj_id();
}

// The string under `key` when `actor` wrote it (the winning value); nullopt otherwise.
std::optional<std::string> own_str_at(const crdt::Document& doc, const ObjId& map,
                                      std::string_view key, const crdt::ActorId& actor) {
  const std::vector<crdt::OpId> ops = doc.value_ops(map, key);
  if (ops.empty() || ops.front().actor != actor) return std::nullopt;
  return str_at(doc, map, key);
}

// The maps held under `key` of `parent` (concurrent writes included).
std::vector<ObjId> maps_at(const crdt::Document& doc, const ObjId& parent, std::string_view key) {
  std::vector<ObjId> maps;
  for (const crdt::Value& v : doc.get_all(parent, key)) {
    if (v.is_object() && v.obj_type() == ObjType::kMap) maps.push_back(v.obj_id());
  }
  return maps;
}

// The map under `key` of `parent` that `actor` created.
std::optional<ObjId> own_map_at(const crdt::Document& doc, const ObjId& parent,
                                std::string_view key, const crdt::ActorId& actor) {
  for (const ObjId& map : maps_at(doc, parent, key)) {
    if (map.op().actor == actor) return map;
  }
  return std::nullopt;
}

// The entry `actor` keeps for its runs, in any journal map.
std::optional<ObjId> actor_entry(const crdt::Document& doc, const crdt::ActorId& actor) {
  const std::string key = actor.to_hex();
  for (const ObjId& journal : maps_at(doc, ObjId::root(), kJournalKey)) {
    if (auto entry = own_map_at(doc, journal, key, actor)) return entry;
  }
  return std::nullopt;
}

// Where the run's steps and invocations go: the document's own actor's entry while it
// names the run, or an entry of the run alone that an earlier build wrote.
std::optional<ObjId> own_entry(const crdt::Document& doc, std::string_view run_id) {
  if (auto entry = actor_entry(doc, doc.actor())) {
    if (own_str_at(doc, *entry, "run", doc.actor()) == run_id) return entry;
  }
  for (const ObjId& journal : maps_at(doc, ObjId::root(), kJournalKey)) {
    if (auto entry = own_map_at(doc, journal, run_id, doc.actor())) return entry;
  }
  return std::nullopt;
}

// The journal map to write into: the one this actor created, else the visible one, else new.
vorn::Result<ObjId> journal_map(crdt::Document& doc) {
  std::vector<ObjId> maps = maps_at(doc, ObjId::root(), kJournalKey);
  for (const ObjId& map : maps) {
    if (map.op().actor == doc.actor()) return map;
  }
  if (!maps.empty()) return maps.front();
  return put_object(doc, ObjId::root(), kJournalKey, ObjType::kMap);
}

// Steps under "step {n}": n counts the entry's steps, so keys never repeat.
vorn::Status write_step(crdt::Document& doc, const ObjId& entry, const RunStep& step) {
  size_t n = 0;
  for (const std::string& key : doc.keys(entry)) n += key.starts_with(kStepPrefix);
  const nlohmann::json fields = {step.app_id, step.resource_label, step.description, step.entry_id};
  return put_str(doc, entry, std::string(kStepPrefix) + std::to_string(n), fields.dump());
}

// The strings of a JSON array of exactly `n` strings; nullopt for anything else.
std::optional<std::vector<std::string>> string_fields(const std::string& text, size_t n) {
  const nlohmann::json j = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!j.is_array() || j.size() != n) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& f : j) {
    if (!f.is_string()) return std::nullopt;
    out.push_back(f.get<std::string>());
  }
  return out;
}

// The hash of the change of `actor` that holds operation `op`. A change's ops can take
// more counters than it has ops (a text insert takes one per character), so a change's
// counters end where the actor's next change starts; the last change holds every later
// committed counter, which is all of them while nothing is staged.
class ChangeFinder {
 public:
  ChangeFinder(const crdt::Document& doc, const crdt::ActorId& actor)
      : actor_(actor), nothing_staged_(!doc.has_pending()) {
    for (const crdt::Change& change : doc.get_changes()) {
      if (change.actor == actor && change.num_ops > 0) {
        by_start_.emplace(change.start_op, std::pair{change.num_ops, change.hash});
      }
    }
  }
  std::optional<std::string> change_of(const crdt::OpId& op) const {
    if (op.actor != actor_) return std::nullopt;
    auto it = by_start_.upper_bound(op.counter);
    if (it == by_start_.begin()) return std::nullopt;
    const bool last = it == by_start_.end();
    --it;
    if (last && !nothing_staged_ && op.counter >= it->first + it->second.first) {
      return std::nullopt;
    }
    return vorn_ui::history_source::entry_id_from_hash(it->second.second);
  }
  const crdt::ActorId& actor() const { return actor_; }

 private:
  crdt::ActorId actor_;
  bool nothing_staged_;
  std::map<uint64_t, std::pair<size_t, crdt::ChangeHash>> by_start_;
};

// A step as written with its edit: an empty entry id stands for the change holding `op`.
std::optional<RunStep> committed_step(RunStep step, const crdt::OpId& op,
                                      const ChangeFinder& changes) {
  if (step.entry_id.empty()) {
    auto change = changes.change_of(op);
    if (!change) return std::nullopt;  // not committed: the edit it stood for was not either
    step.entry_id = *change;
  }
  return step;
}

// Steps written by earlier builds: a "steps" list of maps.
void read_listed_steps(const crdt::Document& doc, const ObjId& entry, const ChangeFinder& changes,
                       std::vector<RunStep>& steps) {
  auto list = object_at(doc, entry, "steps", ObjType::kList);
  if (!list) return;
  for (const crdt::Value& v : doc.list_values(*list)) {
    if (!v.is_object() || v.obj_type() != ObjType::kMap) continue;
    const ObjId& map = v.obj_id();
    RunStep step{str_at(doc, map, "app").value_or(""), str_at(doc, map, "resource").value_or(""),
                 str_at(doc, map, "description").value_or(""),
                 str_at(doc, map, "entry").value_or("")};
    if (auto done = committed_step(std::move(step), map.op(), changes)) {
      steps.push_back(std::move(*done));
    }
  }
}

std::vector<RunStep> read_steps(const crdt::Document& doc, const ObjId& entry,
                                const ChangeFinder& changes) {
  std::vector<RunStep> steps;
  read_listed_steps(doc, entry, changes, steps);
  std::map<uint64_t, RunStep> numbered;
  for (const std::string& key : doc.keys(entry)) {
    if (!key.starts_with(kStepPrefix) || numbered.size() >= kMaxSteps) continue;
    const std::string_view digits = std::string_view(key).substr(kStepPrefix.size());
    uint64_t n = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec != std::errc() || end != digits.data() + digits.size()) continue;
    auto text = own_str_at(doc, entry, key, changes.actor());
    auto fields = text ? string_fields(*text, 4) : std::nullopt;
    const std::vector<crdt::OpId> ops = doc.value_ops(entry, key);
    if (!fields || ops.empty()) continue;
    RunStep step{(*fields)[0], (*fields)[1], (*fields)[2], (*fields)[3]};
    if (auto done = committed_step(std::move(step), ops.front(), changes)) {
      numbered.emplace(n, std::move(*done));
    }
  }
  for (auto& [n, step] : numbered) steps.push_back(std::move(step));
  return steps;
}

std::vector<RunInvocation> read_invocations(const crdt::Document& doc, const ObjId& entry,
                                            const crdt::ActorId& actor) {
  std::vector<RunInvocation> out;
  if (auto map = object_at(doc, entry, "invocations", ObjType::kMap)) {  // earlier builds
    for (const std::string& id : doc.keys(*map)) {
      auto item = object_at(doc, *map, id, ObjType::kMap);
      if (!item) continue;
      out.push_back({id, str_at(doc, *item, "label").value_or(""),
                     str_at(doc, *item, "state").value_or(std::string(kInvocationRequested))});
    }
  }
  for (const std::string& key : doc.keys(entry)) {
    if (!key.starts_with(kInvocationPrefix)) continue;
    auto text = own_str_at(doc, entry, key, actor);
    auto fields = text ? string_fields(*text, 2) : std::nullopt;
    if (!fields) continue;
    out.push_back({key.substr(kInvocationPrefix.size()), (*fields)[0], (*fields)[1]});
  }
  return out;
}

// One entry as the record of run `run_id`; nullopt when it is not a well-formed entry of
// `actor`.
std::optional<RunRecord> read_entry(const crdt::Document& doc, const ObjId& entry,
                                    std::string_view run_id, const ChangeFinder& changes) {
  const crdt::ActorId& actor = changes.actor();
  auto field = [&](std::string_view key) { return own_str_at(doc, entry, key, actor); };
  if (entry.op().actor != actor) return std::nullopt;
  if (field("actor") != actor.to_hex()) return std::nullopt;
  auto paragraph = field("paragraph");
  if (!paragraph || paragraph->empty() || run_id != std::string(kRunIdPrefix) + *paragraph) {
    return std::nullopt;
  }
  auto instruction = field("instruction");
  if (!instruction) return std::nullopt;
  RunRecord run;
  run.run_id = std::string(run_id);
  run.paragraph_id = *paragraph;
  run.instruction = *instruction;
  run.summary = field("summary").value_or(std::string(kNoDecision));
  run.assigned_by = field("assigned_by");
  if (auto runs = field("chars")) {
    run.instruction_chars =
        parse_elem_id_runs(*runs, kMaxInstructionChars).value_or(std::vector<crdt::ElemId>{});
  } else if (auto chars = object_at(doc, entry, "chars", ObjType::kList)) {
    for (const std::optional<std::string_view>& text : doc.list_string_views(*chars)) {
      if (!text) continue;
      if (auto id = parse_elem_id(*text)) run.instruction_chars.push_back(std::move(*id));
    }
  }
  run.steps = read_steps(doc, entry, changes);
  run.invocations = read_invocations(doc, entry, actor);
  run.journaled = true;
  return run;
}

// Stages the deletion of what a run left in the actor's entry: its steps and invocations.
vorn::Status clear_run_keys(crdt::Document& doc, const ObjId& entry) {
  for (const std::string& key : doc.keys(entry)) {
    if (key.starts_with(kStepPrefix) || key.starts_with(kInvocationPrefix)) {
      VORN_TRY(delete_key(doc, entry, key));
    }
  }
  return {};
}

// Stages `value` under `key` unless the actor's own value there already equals it.
vorn::Status put_changed(crdt::Document& doc, const ObjId& map, std::string_view key,
                         std::string_view value) {
  if (own_str_at(doc, map, key, doc.actor()) == value) return {};
  return put_str(doc, map, key, value);
}

}  // namespace

std::string elem_id_text(const crdt::ElemId& id) { return id.to_string(); }

std::optional<crdt::ElemId> parse_elem_id(std::string_view text) {
  size_t at = text.find('@');
  if (at == std::string_view::npos || at == 0) return std::nullopt;
  uint64_t counter = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + at, counter);
  if (ec != std::errc() || end != text.data() + at || counter == 0) return std::nullopt;
  auto actor = crdt::ActorId::from_hex(text.substr(at + 1));
  if (!actor) return std::nullopt;
  return crdt::ElemId{counter, std::move(*actor)};
}

std::string elem_id_runs_text(const std::vector<crdt::ElemId>& ids) {
  std::string out;
  for (size_t i = 0; i < ids.size();) {
    size_t n = 1;
    while (i + n < ids.size() && ids[i + n].actor == ids[i].actor &&
           ids[i + n].counter == ids[i].counter + n) {
      ++n;
    }
    if (!out.empty()) out += ',';
    out += elem_id_text(ids[i]) + '+' + std::to_string(n);
    i += n;
  }
  return out;
}

std::optional<std::vector<crdt::ElemId>> parse_elem_id_runs(std::string_view text, size_t max_ids) {
  std::vector<crdt::ElemId> ids;
  while (!text.empty()) {
    const size_t comma = text.find(',');
    const std::string_view run = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    const size_t plus = run.rfind('+');
    if (plus == std::string_view::npos) return std::nullopt;
    auto first = parse_elem_id(run.substr(0, plus));
    uint64_t count = 0;
    const char* end = run.data() + run.size();
    auto [at, ec] = std::from_chars(run.data() + plus + 1, end, count);
    if (!first || ec != std::errc() || at != end || count == 0 ||
        count > max_ids - std::min(max_ids, ids.size()) || first->counter > UINT64_MAX - count) {
      return std::nullopt;
    }
    for (uint64_t k = 0; k < count; ++k) ids.push_back({first->counter + k, first->actor});
  }
  return ids;
}

vorn::Status journal_open(crdt::Document& doc, const RunRecord& run, std::string_view actor_hex) {
  VORN_ASSIGN_OR_RETURN(auto journal, journal_map(doc));
  std::optional<ObjId> entry = own_map_at(doc, journal, actor_hex, doc.actor());
  if (entry) {
    VORN_TRY(clear_run_keys(doc, *entry));
    if (!run.assigned_by && doc.get(*entry, "assigned_by")) {
      VORN_TRY(delete_key(doc, *entry, "assigned_by"));
    }
  } else {
    VORN_ASSIGN_OR_RETURN(entry, put_object(doc, journal, actor_hex, ObjType::kMap));
  }
  VORN_TRY(put_changed(doc, *entry, "actor", actor_hex));
  VORN_TRY(put_changed(doc, *entry, "paragraph", run.paragraph_id));
  VORN_TRY(put_changed(doc, *entry, "instruction", run.instruction));
  VORN_TRY(put_changed(doc, *entry, "summary", run.summary));
  if (run.assigned_by) VORN_TRY(put_changed(doc, *entry, "assigned_by", *run.assigned_by));
  VORN_TRY(put_changed(doc, *entry, "chars", elem_id_runs_text(run.instruction_chars)));
  VORN_TRY(put_str(doc, *entry, "run", run.run_id));
  for (const RunStep& step : run.steps) VORN_TRY(write_step(doc, *entry, step));
  return {};
}

vorn::Status journal_step(crdt::Document& doc, std::string_view run_id, const RunStep& step) {
  auto entry = own_entry(doc, run_id);
  if (!entry) return {};
  return write_step(doc, *entry, step);
}

vorn::Status journal_invocation(crdt::Document& doc, std::string_view run_id,
                                std::string_view invocation_id, const RunInvocation& invocation) {
  auto entry = own_entry(doc, run_id);
  if (!entry) return {};
  const nlohmann::json fields = {invocation.label, invocation.state};
  return put_str(doc, *entry, std::string(kInvocationPrefix) + std::string(invocation_id),
                 fields.dump());
}

vorn::Status journal_close(crdt::Document& doc, std::string_view run_id) {
  if (auto entry = actor_entry(doc, doc.actor())) {
    if (own_str_at(doc, *entry, "run", doc.actor()) == run_id) {
      VORN_TRY(delete_key(doc, *entry, "run"));
      return clear_run_keys(doc, *entry);
    }
  }
  for (const ObjId& journal : maps_at(doc, ObjId::root(), kJournalKey)) {
    if (own_map_at(doc, journal, run_id, doc.actor())) return delete_key(doc, journal, run_id);
  }
  return {};
}

std::vector<RunRecord> read_open_runs(const crdt::Document& doc, const crdt::ActorId& actor) {
  std::vector<RunRecord> runs;
  std::vector<ObjId> journals = maps_at(doc, ObjId::root(), kJournalKey);
  if (journals.empty()) return runs;
  const ChangeFinder changes(doc, actor);
  const std::string own_key = actor.to_hex();
  auto known = [&](std::string_view run_id) {
    return std::any_of(runs.begin(), runs.end(),
                       [&](const RunRecord& r) { return r.run_id == run_id; });
  };
  for (const ObjId& journal : journals) {
    for (const std::string& key : doc.keys(journal)) {
      std::optional<ObjId> entry = own_map_at(doc, journal, key, actor);
      if (!entry) continue;
      // The actor's own entry names its open run; an earlier build's entry is its key.
      std::optional<std::string> run_id =
          key == own_key ? own_str_at(doc, *entry, "run", actor) : key;
      if (!run_id || known(*run_id)) continue;
      if (auto run = read_entry(doc, *entry, *run_id, changes)) runs.push_back(std::move(*run));
    }
  }
  std::sort(runs.begin(), runs.end(),
            [](const RunRecord& a, const RunRecord& b) { return a.run_id < b.run_id; });
  return runs;
}

}  // namespace vorn_agent
