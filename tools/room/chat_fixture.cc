/*
 * Fills a chat document from a JSON fixture and turns a chat document back into JSON. Seeding
 * parses the text strictly, then writes workspaces, users, categories and channels through one
 * table-driven routine, and messages through their own. Errors name the place in the fixture, and
 * the first one stops the seeding. Reading goes through the chat app's own readers, so the output
 * shows what they make of the document, including message fields that seeding does not take from a
 * fixture.
 */
#include "tools/room/chat_fixture.h"

#include <nlohmann/json.hpp>

#include "apps/chat/src/codec.h"
#include "apps/chat/src/doc.h"
#include "host/common/strict_json.h"

namespace vorn_room {
namespace {

using crdt::ObjId;
using crdt::ObjType;
using crdt::ScalarValue;
using In = nlohmann::json;
using vorn_actions::Json;

// Selects both the type check in scalar_of and the default that seed_entries writes for an absent
// field.
enum class Kind { kText, kInt, kBool };

// The name serves as the key in the fixture entry and in the document's map alike.
struct Key {
  const char* name;
  Kind kind;
};

// These tables decide which fields are copied; a fixture field not listed is ignored without an
// error. "id" is left out because it becomes the key of the entry's map.
constexpr Key kWorkspaceKeys[] = {{"name", Kind::kText},
                                  {"glyph", Kind::kText},
                                  {"color_idx", Kind::kInt},
                                  {"order", Kind::kInt}};
constexpr Key kUserKeys[] = {{"name", Kind::kText},
                             {"initials", Kind::kText},
                             {"color_idx", Kind::kInt},
                             {"status", Kind::kText},
                             {"agent", Kind::kBool}};
constexpr Key kCategoryKeys[] = {{"workspace", Kind::kText},
                                 {"name", Kind::kText},
                                 {"order", Kind::kInt},
                                 {"collapsed", Kind::kBool}};
constexpr Key kChannelKeys[] = {{"workspace", Kind::kText}, {"category", Kind::kText},
                                {"name", Kind::kText},      {"topic", Kind::kText},
                                {"kind", Kind::kText},      {"order", Kind::kInt},
                                {"archived", Kind::kBool}};

vorn::Error bad(const std::string& where, std::string_view what) {
  return vorn::Error("the chat fixture's " + where + " " + std::string(what));
}

vorn::Error store(const crdt::Error& e) { return vorn::Error(e.message()); }

vorn::Result<ScalarValue> scalar_of(const In& v, Kind kind, const std::string& where) {
  switch (kind) {
    case Kind::kText:
      if (!v.is_string()) return bad(where, "must be a string");
      return ScalarValue::str(v.get<std::string>());
    case Kind::kInt:
      // The JSON library counts unsigned values as integers too, so 9223372036854775808, one above
      // INT64_MAX, would pass the first test and then not fit in int64_t. A number written as 1.0
      // is a float and is refused.
      if (!v.is_number_integer() ||
          (v.is_number_unsigned() && v.get<uint64_t>() > uint64_t{INT64_MAX})) {
        return bad(where, "must be an integer");
      }
      return ScalarValue::int64(v.get<int64_t>());
    // Handles kBool; as the default branch it also leaves no path that ends without a return.
    default:
      if (!v.is_boolean()) return bad(where, "must be a boolean");
      return ScalarValue::boolean(v.get<bool>());
  }
}

vorn::Result<ObjId> map_under(crdt::Document& doc, const ObjId& obj, std::string_view key) {
  VORN_ASSIGN_OR_RETURN(auto made, chat::ensure_child(doc, obj, key, ObjType::kMap));
  return made;
}

// Requires a non-empty string. The is_string test has to come before get_ref, which throws on
// another type.
vorn::Result<std::string> id_of(const In& entry, const std::string& where) {
  if (!entry.is_object()) return bad(where, "must be an object");
  auto id = entry.find("id");
  if (id == entry.end() || !id->is_string() || id->get_ref<const std::string&>().empty()) {
    return bad(where, "needs an \"id\" text");
  }
  return id->get<std::string>();
}

// Stores each list entry as a map under its id: {"id": "u1", "name": "Ann"} in "users" becomes
// users/u1 with name "Ann", color_idx 0, agent false and the other texts empty. The position in
// the fixture list is not stored. An absent section writes nothing, whereas an empty list still
// asks for the section's map.
template <size_t N>
vorn::Status seed_entries(crdt::Document& doc, const In& fixture, const char* section,
                          const Key (&keys)[N]) {
  auto list = fixture.find(section);
  if (list == fixture.end()) return {};
  if (!list->is_array()) return bad(section, "must be a list");
  VORN_ASSIGN_OR_RETURN(auto root, map_under(doc, ObjId::root(), section));
  for (size_t i = 0; i < list->size(); ++i) {
    const In& entry = (*list)[i];
    std::string where = std::string(section) + "[" + std::to_string(i) + "]";
    VORN_ASSIGN_OR_RETURN(auto id, id_of(entry, where));
    VORN_ASSIGN_OR_RETURN(auto map, map_under(doc, root, id));
    for (const Key& key : keys) {
      auto value = entry.find(key.name);
      // Every listed key gets written, with an empty text, 0 or false when the fixture omits it.
      // An explicit null counts as present and fails the type check.
      ScalarValue v = key.kind == Kind::kText  ? ScalarValue::str("")
                      : key.kind == Kind::kInt ? ScalarValue::int64(0)
                                               : ScalarValue::boolean(false);
      if (value != entry.end()) {
        VORN_ASSIGN_OR_RETURN(auto read, scalar_of(*value, key.kind, where + "." + key.name));
        v = std::move(read);
      }
      if (auto s = doc.put(map, key.name, std::move(v)); !s.ok()) return store(s.error());
    }
  }
  return {};
}

// Appends one message to a channel's list. Unlike the keyed entries, a message sits at a list
// position, so its id has to be stored as a field.
vorn::Status seed_message(crdt::Document& doc, const ObjId& list, const In& entry,
                          const std::string& where) {
  VORN_ASSIGN_OR_RETURN(auto id, id_of(entry, where));
  // Inserting at the current length appends, which keeps the messages in fixture order.
  auto made = doc.insert_object(list, doc.length(list), ObjType::kMap);
  if (!made.ok()) return store(made.error());
  const ObjId& map = *made;
  // An absent field reads as an empty text, but one of another type is an error. An empty parent
  // is also how message_json writes a message without one.
  auto text_of = [&](const char* key) -> vorn::Result<std::string> {
    auto v = entry.find(key);
    if (v == entry.end()) return std::string();
    if (!v->is_string()) return bad(where + "." + key, "must be a string");
    return v->get<std::string>();
  };
  VORN_ASSIGN_OR_RETURN(auto author, text_of("author"));
  VORN_ASSIGN_OR_RETURN(auto text, text_of("text"));
  VORN_ASSIGN_OR_RETURN(auto parent, text_of("parent"));
  ScalarValue ts = ScalarValue::int64(0);
  if (auto v = entry.find("ts"); v != entry.end()) {
    VORN_ASSIGN_OR_RETURN(auto read, scalar_of(*v, Kind::kInt, where + ".ts"));
    ts = std::move(read);
  }
  // "edited" is always false here, whatever the fixture says.
  const std::pair<const char*, ScalarValue> scalars[] = {{"id", ScalarValue::str(id)},
                                                         {"author", ScalarValue::str(author)},
                                                         {"ts", ts},
                                                         {"parent", ScalarValue::str(parent)},
                                                         {"edited", ScalarValue::boolean(false)}};
  for (const auto& [key, value] : scalars) {
    if (auto s = doc.put(map, key, value); !s.ok()) return store(s.error());
  }
  // The body is a text object and not a string scalar, so it is created empty and then filled by a
  // splice at 0 that deletes nothing.
  auto text_obj = doc.put_object(map, "text", ObjType::kText);
  if (!text_obj.ok()) return store(text_obj.error());
  if (auto s = doc.splice_text(*text_obj, 0, 0, text); !s.ok()) return store(s.error());
  // Created empty, and their contents in the fixture are not read.
  for (const char* key : {"reactions", "mentions", "history"}) {
    if (auto s = doc.put_object(map, key, ObjType::kList); !s.ok()) return store(s.error());
  }
  return {};
}

// Expects an object from channel to list, such as {"c1": [...]}. The channel names are not checked
// against the "channels" section, and a channel with an empty list still gets its list.
vorn::Status seed_messages(crdt::Document& doc, const In& fixture) {
  auto messages = fixture.find("messages");
  if (messages == fixture.end()) return {};
  if (!messages->is_object()) return bad("messages", "must be an object of channel lists");
  VORN_ASSIGN_OR_RETURN(auto root, map_under(doc, ObjId::root(), "messages"));
  // The JSON object iterates in key order, so channels are written sorted by name and not as the
  // fixture lists them.
  for (const auto& [channel, entries] : messages->items()) {
    std::string where = "messages." + channel;
    if (!entries.is_array()) return bad(where, "must be a list");
    VORN_ASSIGN_OR_RETURN(auto list, chat::ensure_child(doc, root, channel, ObjType::kList));
    for (size_t i = 0; i < entries.size(); ++i) {
      VORN_TRY(seed_message(doc, list, entries[i], where + "[" + std::to_string(i) + "]"));
    }
  }
  return {};
}

// Writes the same keys for every message, so outputs can be compared field by field: a missing
// parent becomes an empty text, a missing attachment, reference or work becomes null, and empty
// lists stay [].
Json message_json(const chat::Message& m) {
  Json out = Json::object();
  out["id"] = m.id;
  out["author"] = m.author;
  out["ts"] = m.ts;
  out["text"] = m.text;
  out["parent"] = m.parent.value_or("");
  out["edited"] = m.edited;
  out["reactions"] = Json::array();
  for (const auto& r : m.reactions)
    out["reactions"].push_back({{"emoji", r.emoji}, {"user", r.user}});
  out["mentions"] = Json::array();
  for (const auto& mention : m.mentions) out["mentions"].push_back(chat::to_json(mention));
  out["history"] = Json::array();
  for (const auto& h : m.history) out["history"].push_back({{"ts", h.ts}, {"text", h.text}});
  out["pinned"] = m.pinned;
  out["attachment"] = m.attachment ? chat::to_json(*m.attachment) : Json(nullptr);
  out["reference"] = m.reference ? chat::to_json(*m.reference) : Json(nullptr);
  out["work"] = m.work ? chat::to_json(*m.work) : Json(nullptr);
  return out;
}

}  // namespace

// Checks and writes are interleaved, so a failure can leave the sections before it, and part of
// the current one, in `doc`. A fixture of {} succeeds and writes only the "seeded" mark.
vorn::Status seed_chat(crdt::Document& doc, std::string_view fixture_json) {
  VORN_ASSIGN_OR_RETURN(
      In fixture, vorn::parse_strict_json(fixture_json).context("the chat fixture is not JSON"));
  if (!fixture.is_object()) return vorn::Error("the chat fixture must be a JSON object");
  if (auto s = doc.put(ObjId::root(), "seeded", ScalarValue::boolean(true)); !s.ok()) {
    return store(s.error());
  }
  VORN_TRY(seed_entries(doc, fixture, "workspaces", kWorkspaceKeys));
  VORN_TRY(seed_entries(doc, fixture, "users", kUserKeys));
  VORN_TRY(seed_entries(doc, fixture, "categories", kCategoryKeys));
  VORN_TRY(seed_entries(doc, fixture, "channels", kChannelKeys));
  return seed_messages(doc, fixture);
}

// Produces the five section names that seed_chat reads, each present even when the document has
// nothing for it. The "seeded" mark is not included.
Json chat_fixture_json(const crdt::Document& doc) {
  Json out = Json::object();
  out["workspaces"] = Json::array();
  for (const auto& w : chat::read_workspaces(doc)) {
    out["workspaces"].push_back({{"id", w.id},
                                 {"name", w.name},
                                 {"glyph", w.glyph},
                                 {"color_idx", w.color_idx},
                                 {"order", w.order}});
  }
  out["users"] = Json::array();
  for (const auto& u : chat::read_users(doc)) {
    out["users"].push_back({{"id", u.id},
                            {"name", u.name},
                            {"initials", u.initials},
                            {"color_idx", u.color_idx},
                            {"status", u.status},
                            {"agent", u.agent}});
  }
  out["categories"] = Json::array();
  for (const auto& c : chat::read_categories(doc)) {
    out["categories"].push_back({{"id", c.id},
                                 {"workspace", c.workspace},
                                 {"name", c.name},
                                 {"order", c.order},
                                 {"collapsed", c.collapsed}});
  }
  out["channels"] = Json::array();
  for (const auto& c : chat::read_channels(doc)) {
    out["channels"].push_back({{"id", c.id},
                               {"workspace", c.workspace},
                               {"category", c.category},
                               {"name", c.name},
                               {"topic", c.topic},
                               {"kind", c.kind == chat::ChannelKind::kVoice ? "voice" : "text"},
                               {"order", c.order},
                               {"archived", c.archived}});
  }
  out["messages"] = Json::object();
  // Without a messages map in the document, "messages" stays an empty object.
  if (auto messages = chat::child(doc, ObjId::root(), "messages", ObjType::kMap)) {
    for (const std::string& channel : doc.keys(*messages)) {
      // The array is assigned before reading, so a channel without messages appears as []. The
      // reference is used only until the next channel's key is added, since adding a key may move
      // the stored values.
      Json& list = out["messages"][channel] = Json::array();
      for (const auto& m : chat::read_messages(doc, channel)) list.push_back(message_json(m));
    }
  }
  return out;
}

}  // namespace vorn_room
