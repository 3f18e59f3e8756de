/*
 * Turns the loosely typed maps, lists and scalars of the shared chat document into plain records,
 * and writes agent work records back. Reads go through child, read_text, read_int and read_bool,
 * which answer a missing or wrongly typed value with an empty result, so no stored content makes a
 * read fail. Records with several stored layouts try one form and then fall back to another.
 * Writes go through ensure_child and put_if_changed, which touch the document only where it
 * differs, and their only errors are store faults prefixed with the failing step. Nothing is
 * cached, so each call walks the document again.
 */
#include "apps/chat/src/doc.h"

#include <algorithm>
#include <limits>
#include <set>

#include "apps/chat/src/codec.h"

namespace chat {
namespace {

using crdt::ObjId;
using crdt::ObjType;

// Gives nothing for an absent key and also for a key that holds a map, list or text object, so
// callers need only test the scalar's own type.
std::optional<crdt::ScalarValue> scalar(const crdt::Document& doc, const ObjId& obj,
                                        std::string_view key) {
  auto v = doc.get(obj, key);
  if (!v || !v->is_scalar()) return std::nullopt;
  return v->scalar();
}

std::optional<int64_t> as_int(const crdt::ScalarValue& v) {
  if (v.is_int()) return v.as_int();
  // An unsigned value is accepted only while it fits int64: 9223372036854775807 passes,
  // 9223372036854775808 gives nothing and read_int then turns it into 0. Without the bound the
  // cast could yield a negative number.
  if (v.is_uint() && v.as_uint() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    return static_cast<int64_t>(v.as_uint());
  }
  return std::nullopt;
}

// One record per map under the root map `root_key`, in key order: read(key, map).
template <typename T, typename Read>
std::vector<T> read_root_entries(const crdt::Document& doc, std::string_view root_key, Read read) {
  std::vector<T> out;
  // A missing root map gives an empty vector, the same as a map with no entries.
  auto map = child(doc, ObjId::root(), root_key, ObjType::kMap);
  if (!map) return out;
  for (std::string& key : doc.keys(*map)) {
    // Entries that are not maps are skipped. The lookup has to come before the key is moved into
    // read, since the move leaves the key unspecified.
    if (auto entry = child(doc, *map, key, ObjType::kMap)) {
      out.push_back(read(std::move(key), *entry));
    }
  }
  return out;
}

// The sort is stable, so records with equal order keep the key order of read_root_entries: keys a,
// b, c with orders 2, 1, 1 come out as b, c, a.
template <typename T>
void sort_by_order(std::vector<T>& records) {
  std::stable_sort(records.begin(), records.end(),
                   [](const T& a, const T& b) { return a.order < b.order; });
}

// Object ids of the map elements in list order; other elements are dropped. It takes an optional
// so that the result of child can be passed straight in, an absent list counting as empty.
std::vector<ObjId> maps_of_list(const crdt::Document& doc, const std::optional<ObjId>& list) {
  std::vector<ObjId> out;
  if (!list) return out;
  for (const crdt::Value& v : doc.list_values(*list)) {
    if (v.is_object() && v.obj_type() == ObjType::kMap) out.push_back(v.obj_id());
  }
  return out;
}

// Missing sizes read as 0 and no limit is enforced here, so an attachment returned from here has
// not passed the rules for new messages. An unknown kind gives no attachment even though the map
// exists.
std::optional<Attachment> read_attachment(const crdt::Document& doc, const ObjId& message) {
  auto map = child(doc, message, "attachment", ObjType::kMap);
  if (!map) return std::nullopt;
  std::string name = read_text(doc, *map, "name");
  std::string blob = read_text(doc, *map, "blob");
  if (blob.empty()) blob = read_text(doc, *map, "path");  // the earlier layout
  const std::string kind = read_text(doc, *map, "kind");
  auto num = [&](std::string_view key) { return read_int(doc, *map, key); };
  if (kind == "image") return Image{std::move(name), std::move(blob), num("w"), num("h")};
  if (kind == "video") {
    return Video{std::move(name), std::move(blob), num("w"), num("h"), num("size")};
  }
  if (kind == "file") return File{std::move(name), std::move(blob), num("size")};
  return std::nullopt;
}

// Reads a state stored as separate fields, its variant chosen by the word under "kind". Fields the
// variant needs but the map lacks become empty strings; an unknown word gives nothing, which makes
// the caller drop the record.
std::optional<AgentWorkState> state_from_word(const crdt::Document& doc, const ObjId& map) {
  const std::string kind = read_text(doc, map, "kind");
  if (kind == "taken") return WorkTaken{};
  if (kind == "waiting") return WorkWaiting{read_text(doc, map, "app")};
  if (kind == "doing") return WorkDoing{read_text(doc, map, "did"), read_text(doc, map, "about")};
  if (kind == "done") return WorkDone{read_text(doc, map, "did")};
  if (kind == "refused") return WorkRefused{};
  return std::nullopt;
}

// Prefers the JSON text under "transition", which holds state and time together. If that is absent
// or does not parse, it falls back to the "state" map with its own "since", so a malformed text
// does not by itself lose the record.
std::optional<StoredAgentTransition> read_transition(const crdt::Document& doc, const ObjId& work) {
  if (auto text = scalar(doc, work, "transition"); text && text->is_str()) {
    if (auto parsed = parse_transition(text->as_str()); parsed.ok()) return std::move(*parsed);
  }
  auto state = child(doc, work, "state", ObjType::kMap);
  if (!state) return std::nullopt;
  auto word = state_from_word(doc, *state);
  if (!word) return std::nullopt;
  return StoredAgentTransition{std::move(*word), read_int(doc, *state, "since")};
}

std::optional<AgentReasoning> read_reasoning(const crdt::Document& doc, const ObjId& work) {
  // Text and map forms share the key "reasoning", so at most one of them is there. Text that does
  // not parse reads as no reasoning; there is no second form left to try.
  if (auto text = scalar(doc, work, "reasoning"); text && text->is_str()) {
    auto parsed = parse_reasoning(text->as_str());
    return parsed.ok() ? std::move(*parsed) : std::nullopt;
  }
  auto map = child(doc, work, "reasoning", ObjType::kMap);
  // The map form marks absence with a "present" flag, so a map without a true flag counts as no
  // reasoning whatever else it holds.
  if (!map || !read_bool(doc, *map, "present")) return std::nullopt;
  const std::string route = read_text(doc, *map, "route");
  if (route != "model" && route != "floor") return std::nullopt;
  return AgentReasoning{route == "model" ? ReasoningRoute::kModel : ReasoningRoute::kFloor,
                        read_text(doc, *map, "why")};
}

// A step map's outcome: the JSON of "outcome", or the earlier bare word.
std::optional<AgentStepOutcome> read_outcome(const crdt::Document& doc, const ObjId& step) {
  auto value = scalar(doc, step, "outcome");
  if (!value || !value->is_str()) return std::nullopt;
  // JSON is tried first. A bare word such as asked, without JSON quotes, is not a JSON value, so
  // it fails the parse and reaches the comparisons below.
  if (auto parsed = parse_step_outcome(value->as_str()); parsed.ok()) return std::move(*parsed);
  const std::string& word = value->as_str();
  if (word == "asked") return StepAsked{};
  if (word == "applied") return StepApplied{};
  if (word == "no_change") return StepNoChange{};
  if (word == "refused") return StepRefused{read_text(doc, step, "why")};
  return std::nullopt;
}

// A key of exactly eight ASCII digits gets a prefix: "00000003" becomes "legacy_step_00000003".
// The result is 20 characters long, so it comes back unchanged when it is itself used as a key.
// When write_work stores such a step it creates a map under the prefixed key and marks the digit
// key not present, so the id a reader sees stays the same.
std::string step_id(const std::string& key) {
  bool legacy = key.size() == 8 &&
                std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; });
  return legacy ? "legacy_step_" + key : key;
}

std::vector<AgentStep> read_trace(const crdt::Document& doc, const ObjId& work) {
  std::vector<AgentStep> steps;
  auto trace = child(doc, work, "trace", ObjType::kMap);
  if (!trace) return steps;
  for (const std::string& key : doc.keys(*trace)) {
    auto step = child(doc, *trace, key, ObjType::kMap);
    // Steps dropped from a trace stay in the document with "present" false, so this test is what
    // hides them.
    if (!step || !read_bool(doc, *step, "present")) continue;
    auto outcome = read_outcome(doc, *step);
    if (!outcome) continue;
    // A negative sequence is raised to 0, so it sorts with the steps numbered 0 and its id decides
    // its place among them.
    steps.push_back(AgentStep{step_id(key), std::max<int64_t>(0, read_int(doc, *step, "sequence")),
                              read_text(doc, *step, "resource"), read_text(doc, *step, "label"),
                              std::move(*outcome)});
  }
  // std::sort is not stable, so the id breaks ties and steps with equal sequence still come out in
  // a fixed order.
  std::sort(steps.begin(), steps.end(), [](const AgentStep& a, const AgentStep& b) {
    return a.sequence != b.sequence ? a.sequence < b.sequence : a.id < b.id;
  });
  return steps;
}

// Prefixes the store's message with the step that failed, giving for example "put text: " followed
// by that message.
vorn::Error store_fault(std::string_view step, const crdt::Error& e) {
  return vorn::Error(std::string(step) + ": " + e.message());
}

std::string_view put_step(ObjType type) {
  switch (type) {
    case ObjType::kList:
      return "put list";
    case ObjType::kText:
      return "put text";
    default:
      return "put map";
  }
}

}  // namespace

// Reads string scalars only. A text object gives an empty string here and must be read through
// child and doc.text, as read_message does for the body. An empty result cannot tell a missing
// value from an empty one.
std::string read_text(const crdt::Document& doc, const ObjId& obj, std::string_view key) {
  auto v = scalar(doc, obj, key);
  return v && v->is_str() ? v->as_str() : std::string();
}

// Returns 0 for a missing value, a non-integer or an unsigned value above the int64 maximum, so
// callers cannot tell these from a stored 0.
int64_t read_int(const crdt::Document& doc, const ObjId& obj, std::string_view key) {
  auto v = scalar(doc, obj, key);
  if (!v) return 0;
  return as_int(*v).value_or(0);
}

bool read_bool(const crdt::Document& doc, const ObjId& obj, std::string_view key) {
  auto v = scalar(doc, obj, key);
  return v && v->is_bool() && v->as_bool();
}

// The type must match exactly: asking for a map where a list is stored gives nothing. ensure_child
// relies on this and will put a new object over a value of another type.
std::optional<ObjId> child(const crdt::Document& doc, const ObjId& obj, std::string_view key,
                           ObjType type) {
  auto v = doc.get(obj, key);
  if (!v || !v->is_object() || v->obj_type() != type) return std::nullopt;
  return v->obj_id();
}

// The document counts as chat only when the root key "seeded" holds boolean true; a number or a
// string there does not qualify.
bool is_chat_document(const crdt::Document& doc) {
  auto v = scalar(doc, ObjId::root(), "seeded");
  return v && v->is_bool() && v->as_bool();
}

std::vector<Workspace> read_workspaces(const crdt::Document& doc) {
  auto out = read_root_entries<Workspace>(doc, "workspaces", [&](std::string id, const ObjId& map) {
    return Workspace{std::move(id), read_text(doc, map, "name"), read_text(doc, map, "glyph"),
                     read_int(doc, map, "color_idx"), read_int(doc, map, "order")};
  });
  sort_by_order(out);
  return out;
}

// People are returned in key order, as they have no order field to sort by.
std::vector<Person> read_users(const crdt::Document& doc) {
  return read_root_entries<Person>(doc, "users", [&](std::string id, const ObjId& map) {
    return Person{std::move(id),
                  read_text(doc, map, "name"),
                  read_text(doc, map, "initials"),
                  read_int(doc, map, "color_idx"),
                  read_text(doc, map, "status"),
                  read_bool(doc, map, "agent")};
  });
}

std::vector<Category> read_categories(const crdt::Document& doc) {
  auto out = read_root_entries<Category>(doc, "categories", [&](std::string id, const ObjId& map) {
    return Category{std::move(id), read_text(doc, map, "workspace"), read_text(doc, map, "name"),
                    read_int(doc, map, "order"), read_bool(doc, map, "collapsed")};
  });
  sort_by_order(out);
  return out;
}

std::vector<Channel> read_channels(const crdt::Document& doc) {
  auto out = read_root_entries<Channel>(doc, "channels", [&](std::string id, const ObjId& map) {
    int64_t order = read_int(doc, map, "order");
    // An order outside the int32 range is replaced by 0 before sorting, so a channel stored with
    // 3,000,000,000 sorts among those with order 0 and not last.
    if (order < std::numeric_limits<int32_t>::min() ||
        order > std::numeric_limits<int32_t>::max()) {
      order = 0;
    }
    return Channel{
        std::move(id),
        read_text(doc, map, "workspace"),
        read_text(doc, map, "category"),
        read_text(doc, map, "name"),
        read_text(doc, map, "topic"),
        read_text(doc, map, "kind") == "voice" ? ChannelKind::kVoice : ChannelKind::kText,
        order,
        read_bool(doc, map, "archived")};
  });
  sort_by_order(out);
  return out;
}

std::optional<ObjId> channel_map(const crdt::Document& doc, std::string_view channel) {
  auto channels = child(doc, ObjId::root(), "channels", ObjType::kMap);
  return channels ? child(doc, *channels, channel, ObjType::kMap) : std::nullopt;
}

std::optional<ObjId> category_map(const crdt::Document& doc, std::string_view category) {
  auto categories = child(doc, ObjId::root(), "categories", ObjType::kMap);
  return categories ? child(doc, *categories, category, ObjType::kMap) : std::nullopt;
}

// Message lists sit under the root map "messages", apart from the channel records, so a channel
// can exist with no list and a list can exist without its channel.
std::optional<ObjId> message_list(const crdt::Document& doc, std::string_view channel) {
  auto messages = child(doc, ObjId::root(), "messages", ObjType::kMap);
  return messages ? child(doc, *messages, channel, ObjType::kList) : std::nullopt;
}

// Each index is the position in the stored list, counting the elements that are skipped. For a
// map, a string and a map the result holds 0 and 2, so the index still addresses the right element
// in the list itself.
std::vector<std::pair<size_t, ObjId>> message_maps(const crdt::Document& doc,
                                                   std::string_view channel) {
  std::vector<std::pair<size_t, ObjId>> out;
  auto list = message_list(doc, channel);
  if (!list) return out;
  std::vector<crdt::Value> values = doc.list_values(*list);
  for (size_t i = 0; i < values.size(); ++i) {
    if (values[i].is_object() && values[i].obj_type() == ObjType::kMap) {
      out.emplace_back(i, values[i].obj_id());
    }
  }
  return out;
}

// Each field falls back on its own: a missing one becomes empty, 0 or false, and a reference that
// does not parse is left out while the rest of the message is kept. The map's object id is stored
// in obj, so the caller can get back to the stored message.
Message read_message(const crdt::Document& doc, const ObjId& map) {
  Message m;
  m.obj = map;
  m.id = read_text(doc, map, "id");
  m.author = read_text(doc, map, "author");
  m.ts = read_int(doc, map, "ts");
  // An empty parent is treated as no parent, the same rule by which count_root_messages decides
  // what is a root message.
  if (std::string parent = read_text(doc, map, "parent"); !parent.empty()) m.parent = parent;
  if (auto text = child(doc, map, "text", ObjType::kText)) m.text = doc.text(*text);
  m.edited = read_bool(doc, map, "edited");
  for (const ObjId& entry : maps_of_list(doc, child(doc, map, "history", ObjType::kList))) {
    m.history.push_back({read_int(doc, entry, "ts"), read_text(doc, entry, "text")});
  }
  for (const ObjId& entry : maps_of_list(doc, child(doc, map, "reactions", ObjType::kList))) {
    m.reactions.push_back({read_text(doc, entry, "emoji"), read_text(doc, entry, "user")});
  }
  for (const ObjId& entry : maps_of_list(doc, child(doc, map, "mentions", ObjType::kList))) {
    m.mentions.push_back(Mention{read_text(doc, entry, "user"), read_int(doc, entry, "start"),
                                 read_int(doc, entry, "len"), read_bool(doc, entry, "agent")});
  }
  if (auto ref = scalar(doc, map, "reference"); ref && ref->is_str()) {
    if (auto parsed = parse_resource_ref(ref->as_str()); parsed.ok()) m.reference = *parsed;
  }
  m.attachment = read_attachment(doc, map);
  m.pinned = read_bool(doc, map, "pinned");
  m.work = read_work(doc, map);
  return m;
}

std::vector<Message> read_messages(const crdt::Document& doc, std::string_view channel) {
  std::vector<Message> out;
  for (const auto& [index, map] : message_maps(doc, channel)) {
    out.push_back(read_message(doc, map));
  }
  return out;
}

// Returns the first match in list order. It tests the scalar and not read_text, because read_text
// would give an empty string for a message without an id and let an empty search id match it.
std::optional<ObjId> find_message(const crdt::Document& doc, std::string_view channel,
                                  std::string_view id) {
  for (const auto& [index, map] : message_maps(doc, channel)) {
    auto v = scalar(doc, map, "id");
    if (v && v->is_str() && v->as_str() == id) return map;
  }
  return std::nullopt;
}

// Walks the keys of "messages" and not the channel records, so ids in a list whose channel record
// is gone still count as taken. The cost grows with the total number of messages.
bool message_id_taken(const crdt::Document& doc, std::string_view id) {
  auto messages = child(doc, ObjId::root(), "messages", ObjType::kMap);
  if (!messages) return false;
  for (const std::string& channel : doc.keys(*messages)) {
    if (find_message(doc, channel, id)) return true;
  }
  return false;
}

// Counts messages whose parent is missing, not a string or empty, without decoding the rest of
// each message. A reply stays excluded even when the message it names does not exist.
size_t count_root_messages(const crdt::Document& doc, std::string_view channel) {
  size_t count = 0;
  for (const auto& [index, map] : message_maps(doc, channel)) {
    auto v = scalar(doc, map, "parent");
    if (!v || !v->is_str() || v->as_str().empty()) ++count;
  }
  return count;
}

// Pairs of user key and call state, in key order. The result is empty both when the channel has no
// call map and when that map has no participants.
std::vector<std::pair<std::string, CallParticipant>> read_call(const crdt::Document& doc,
                                                               std::string_view channel) {
  std::vector<std::pair<std::string, CallParticipant>> out;
  auto voice = child(doc, ObjId::root(), "voice", ObjType::kMap);
  auto call = voice ? child(doc, *voice, channel, ObjType::kMap) : std::nullopt;
  if (!call) return out;
  for (std::string& user : doc.keys(*call)) {
    auto map = child(doc, *call, user, ObjType::kMap);
    if (!map) continue;
    out.emplace_back(
        std::move(user),
        CallParticipant{read_text(doc, *map, "ticket"), read_bool(doc, *map, "talking"),
                        read_bool(doc, *map, "muted"), read_bool(doc, *map, "deafened"),
                        read_bool(doc, *map, "audio_only"), read_bool(doc, *map, "sharing")});
  }
  return out;
}

// Accepts a JSON text holding the whole record, or a map with separate parts. In the map form a
// readable transition is required: without one the record counts as absent, even if reasoning or
// trace steps are stored.
std::optional<AgentWork> read_work(const crdt::Document& doc, const ObjId& message) {
  auto value = doc.get(message, "work");
  if (!value) return std::nullopt;
  if (value->is_scalar()) {
    if (!value->scalar().is_str() || value->scalar().as_str().empty()) return std::nullopt;
    auto parsed = parse_agent_work(value->scalar().as_str());
    return parsed.ok() ? std::optional<AgentWork>(std::move(*parsed)) : std::nullopt;
  }
  if (value->obj_type() != ObjType::kMap) return std::nullopt;
  const ObjId& work = value->obj_id();
  auto transition = read_transition(doc, work);
  if (!transition) return std::nullopt;
  return AgentWork{std::move(transition->state), transition->since, read_reasoning(doc, work),
                   read_trace(doc, work)};
}

// Creates the object only when the key does not already hold one of this type, so repeated calls
// write once. A scalar or an object of another type under the key is replaced.
vorn::Result<ObjId> ensure_child(crdt::Document& doc, const ObjId& obj, std::string_view key,
                                 ObjType type) {
  if (auto existing = child(doc, obj, key, type)) return *existing;
  auto made = doc.put_object(obj, key, type);
  if (!made.ok()) return store_fault(put_step(type), made.error());
  return *made;
}

vorn::Status put_if_changed(crdt::Document& doc, const ObjId& obj, std::string_view key,
                            crdt::ScalarValue value) {
  // Skipping equal values is what lets an action that changes nothing write nothing. An object
  // under the key is not a scalar, so it counts as different and is overwritten, as when reasoning
  // text replaces the map form.
  if (auto current = scalar(doc, obj, key); current && *current == value) return {};
  auto put = doc.put(obj, key, std::move(value));
  if (!put.ok()) return store_fault("put", put.error());
  return {};
}

// Brings the stored record in line with work by writing only the parts that differ, so repeating
// the same call on a record already in map form stages no further writes.
vorn::Status write_work(crdt::Document& doc, const ObjId& message, const AgentWork& work) {
  std::optional<AgentWork> stored = read_work(doc, message);
  // A record kept in the earliest layout (JSON text) is rewritten in full: the new
  // map starts empty, so nothing of the stored record may be taken as already there.
  if (!child(doc, message, "work", ObjType::kMap)) stored.reset();
  VORN_ASSIGN_OR_RETURN(const ObjId work_map, ensure_child(doc, message, "work", ObjType::kMap));
  // Compares decoded values and not stored text, so a record whose state is still in the "state"
  // map is left alone until its state or time changes. After that the "transition" text takes
  // precedence when reading.
  if (!stored || stored->since != work.since || stored->state != work.state) {
    VORN_TRY(put_if_changed(
        doc, work_map, "transition",
        crdt::ScalarValue::str(to_json_text(StoredAgentTransition{work.state, work.since}))));
  }
  if (!stored || stored->reasoning != work.reasoning) {
    VORN_TRY(put_if_changed(doc, work_map, "reasoning",
                            crdt::ScalarValue::str(to_json_text(work.reasoning))));
  }
  VORN_ASSIGN_OR_RETURN(auto trace, ensure_child(doc, work_map, "trace", ObjType::kMap));
  // The views point into the ids of work.trace, which must stay unmodified until the last loop
  // below has used them.
  std::set<std::string_view> named;
  for (const AgentStep& step : work.trace) {
    // A step without an id has no key to be stored under, so it is left out.
    if (step.id.empty()) continue;
    named.insert(step.id);
    // Must be looked up before ensure_child creates the map; afterwards every step would seem to
    // exist and a new one would never get its sequence, resource and label.
    auto existing = child(doc, trace, step.id, ObjType::kMap);
    VORN_ASSIGN_OR_RETURN(auto step_map, ensure_child(doc, trace, step.id, ObjType::kMap));
    VORN_TRY(put_if_changed(doc, step_map, "present", crdt::ScalarValue::boolean(true)));
    // These three fields are fixed when the step is created; later values for the same id are
    // ignored. If an id occurs twice in work.trace, the second occurrence therefore only updates
    // the outcome.
    if (!existing) {
      VORN_TRY(put_if_changed(doc, step_map, "sequence", crdt::ScalarValue::int64(step.sequence)));
      VORN_TRY(put_if_changed(doc, step_map, "resource", crdt::ScalarValue::str(step.resource)));
      VORN_TRY(put_if_changed(doc, step_map, "label", crdt::ScalarValue::str(step.label)));
    }
    // The decoded outcome is compared, so a stored bare word such as applied equals StepApplied
    // and is not rewritten as JSON.
    if (!existing || read_outcome(doc, step_map) != step.outcome) {
      VORN_TRY(put_if_changed(doc, step_map, "outcome",
                              crdt::ScalarValue::str(to_json_text(step.outcome))));
    }
  }
  // Steps that work no longer names are flagged and not deleted. With a and b stored and b and c
  // in work, c is created, b is kept and a gets "present" false; naming a again later sets the
  // flag back and keeps its first sequence.
  for (const std::string& key : doc.keys(trace)) {
    if (named.count(key)) continue;
    auto step_map = child(doc, trace, key, ObjType::kMap);
    if (step_map) {
      VORN_TRY(put_if_changed(doc, *step_map, "present", crdt::ScalarValue::boolean(false)));
    }
  }
  return {};
}

}  // namespace chat
