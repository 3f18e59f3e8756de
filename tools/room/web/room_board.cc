/*
 * Turns presence messages and document states into JSON texts, and answers nullopt when the page
 * has nothing new to show. A presence message takes one of two paths by its state: an activity
 * record is appended to the log and sent alone, while a caret, selection or idle state changes the
 * caret table, which is then sent whole. Run history keeps no table, only the last text sent, and
 * is rebuilt from the document on each call. The three stores are independent, so calls may come
 * in any order.
 */
#include "tools/room/web/room_board.h"

#include <nlohmann/json.hpp>

#include "host/common/utf8.h"
#include "host/ui/history_source.h"
#include "host/ui/run_undo.h"

namespace vorn_room::web {
namespace {

using Json = nlohmann::ordered_json;
namespace runs = vorn_ui::history_source::runs;

// With the replace handler, bytes that are not valid UTF-8 become U+FFFD. The library's default
// handler would throw on them, and names and labels here come from other participants.
std::string dump(const Json& json) {
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// An actor id as people read it: its bytes when they are printable text, else the hex.
std::string actor_name(std::string_view hex) {
  auto actor = crdt::ActorId::from_hex(hex);
  // Text that does not parse as an actor id comes back unchanged, so the caller gets something to
  // show in each case.
  if (!actor || !vorn::utf8::is_valid(actor->bytes())) return std::string(hex);
  for (unsigned char c : actor->bytes()) {
    if (c < 0x20 || c == 0x7f) return std::string(hex);
  }
  return actor->bytes();
}

Json activity_entry(const std::string& name, const vorn_wire::ActivityRecord& a, int64_t at) {
  // Every key is set up front, so an entry has the same keys in the same order whatever its state;
  // the branches below only overwrite values.
  Json entry{{"name", name}, {"action", a.action_id}, {"label", a.label}, {"app", a.app_label},
             {"state", ""},  {"code", nullptr},       {"text", nullptr},  {"at", at}};
  std::visit(
      [&](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, vorn_wire::ActivityStarted>) {
          entry["state"] = "started";
        } else if constexpr (std::is_same_v<S, vorn_wire::ActivityReporting>) {
          entry["state"] = "reporting";
          entry["text"] = s.text;
        } else if constexpr (std::is_same_v<S, vorn_wire::ActivityFinished>) {
          entry["state"] = "finished";
        } else if constexpr (std::is_same_v<S, vorn_wire::ActivityFailed>) {
          entry["state"] = "failed";
          entry["code"] = s.code;
          entry["text"] = s.text;
        } else {
          // Takes whatever the branches above do not name. A new state added to the variant would
          // land here and be shown as cancelled, or fail to compile if it has no optional text.
          entry["state"] = "cancelled";
          if (s.text) entry["text"] = *s.text;
        }
      },
      a.state);
  return entry;
}

}  // namespace

std::optional<std::string> RoomBoard::on_presence(const vorn_wire::Presence& presence,
                                                  int64_t wall_ms) {
  const std::string& name = presence.participant_id;
  if (const auto* activity = std::get_if<vorn_wire::ActivityRecord>(&presence.state)) {
    Json entry = activity_entry(name, *activity, wall_ms);
    // Must come before the entry is moved into the reply below. The log keeps the bare entry,
    // without the "entry" wrapper.
    activity_.push_back(dump(entry));
    if (activity_.size() > kMaxActivity) activity_.pop_front();
    return dump(Json{{"entry", std::move(entry)}});
  }
  const auto* paragraph = std::get_if<vorn_wire::ParagraphLocation>(&presence.location);
  std::optional<Place> place;
  if (paragraph != nullptr) {
    if (const auto* caret = std::get_if<vorn_wire::Caret>(&presence.state)) {
      place = Place{paragraph->id, caret->offset, std::nullopt};
    } else if (const auto* sel = std::get_if<vorn_wire::Selection>(&presence.state)) {
      place = Place{paragraph->id, sel->from, sel->to};
    }
  }
  // Idle counts whatever the location is. Erasing a name that has no caret changes nothing, so no
  // message is made.
  if (!place && std::holds_alternative<vorn_wire::Idle>(presence.state)) {
    if (carets_.erase(name) == 0) return std::nullopt;
    return carets_json();
  }
  // A caret or selection outside a paragraph ends here and leaves the name's earlier place as it
  // was.
  if (!place) return std::nullopt;
  // A full table still lets the names in it move. With 256 names held, a 257th is ignored until
  // one of them goes idle; nobody is evicted.
  if (!carets_.contains(name) && carets_.size() >= kMaxCarets) return std::nullopt;
  carets_[name] = std::move(*place);
  return carets_json();
}

std::optional<std::string> RoomBoard::on_document(const crdt::Document& doc) {
  // The ids undo_run takes, so the page's "Undo this run" names the run as the room does.
  const std::vector<runs::ListedRun> listed = runs::list_runs(doc);
  // Runs parallel to `listed`: undone[i] belongs to listed[i].
  const std::vector<bool> undone = runs::undone_runs(listed);
  Json list = Json::array();
  for (size_t i = 0; i < listed.size(); ++i) {
    const runs::RunRecord& r = listed[i].record;
    Json steps = Json::array();
    for (const runs::RunStep& s : r.steps) {
      steps.push_back({{"description", s.description},
                       {"resource", s.resource_label},
                       {"app", s.app_id},
                       {"entry", s.entry_id}});
    }
    list.push_back({{"run", listed[i].id},
                    {"instruction", r.details.instruction},
                    {"assigned_by", r.details.assigned_by ? Json(actor_name(*r.details.assigned_by))
                                                          : Json(nullptr)},
                    {"by", actor_name(r.details.actor_hex)},
                    {"summary", r.details.summary},
                    {"undoes", listed[i].undoes ? Json(*listed[i].undoes) : Json(nullptr)},
                    {"undone", bool(undone[i])},
                    {"steps", std::move(steps)}});
  }
  std::string json = dump(Json{{"runs", std::move(list)}});
  // Comparing the serialized text catches a change in any shown field. The stored text starts as
  // an empty list, so a document without runs makes no message on the first call.
  if (json == runs_json_) return std::nullopt;
  runs_json_ = json;
  return json;
}

std::string RoomBoard::carets_json() const {
  Json list = Json::array();
  for (const auto& [name, p] : carets_) {
    list.push_back({{"name", name},
                    {"block", p.block},
                    {"at", p.at},
                    {"to", p.to ? Json(*p.to) : Json(nullptr)}});
  }
  return dump(Json{{"carets", std::move(list)}});
}

// Joins the stored texts directly, as each is already valid JSON. An empty log gives
// {"entries":[]}.
std::string RoomBoard::activity_json() const {
  std::string out = "{\"entries\":[";
  for (size_t i = 0; i < activity_.size(); ++i) {
    if (i > 0) out += ',';
    out += activity_[i];
  }
  return out + "]}";
}

}  // namespace vorn_room::web
