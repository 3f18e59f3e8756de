// Test fixture: a chat document written key by key, bypassing the actions' checks
// so that tests can build any shape. For this module's tests, fuzzers and
// benchmarks only.
#pragma once

#include <string>
#include <string_view>

#include "host/crdt/document.h"

namespace chat::testing {

// The builders return the id of the map they wrote, so a test can go on to overwrite or drop
// single keys through the public `doc` and reach shapes that no builder makes.
class ChatDoc {
 public:
  explicit ChatDoc(std::string actor = "tester") {
    (void)doc.set_actor(crdt::ActorId(std::move(actor)));
    (void)doc.put(root(), "seeded", crdt::ScalarValue::boolean(true));
  }

  // A second call with the same id reuses the map, because entry() returns the one already there,
  // and overwrites name and order instead of adding a workspace. The same holds for users,
  // categories and channels.
  crdt::ObjId workspace(std::string_view id, std::string_view name, int64_t order = 0) {
    crdt::ObjId m = entry("workspaces", id);
    str(m, "name", name);
    num(m, "order", order);
    return m;
  }
  crdt::ObjId person(std::string_view id, std::string_view name, bool agent = false) {
    crdt::ObjId m = entry("users", id);
    str(m, "name", name);
    (void)doc.put(m, "agent", crdt::ScalarValue::boolean(agent));
    return m;
  }
  crdt::ObjId category(std::string_view id, std::string_view workspace, std::string_view name,
                       int64_t order = 0) {
    crdt::ObjId m = entry("categories", id);
    str(m, "workspace", workspace);
    str(m, "name", name);
    num(m, "order", order);
    return m;
  }
  crdt::ObjId channel(std::string_view id, std::string_view workspace, std::string_view name,
                      int64_t order = 0, std::string_view category = "",
                      std::string_view kind = "text") {
    crdt::ObjId m = entry("channels", id);
    str(m, "workspace", workspace);
    // Written even when empty, so a channel outside a category holds an empty string here, not a
    // missing key.
    str(m, "category", category);
    str(m, "name", name);
    str(m, "kind", kind);
    num(m, "order", order);
    return m;
  }
  crdt::ObjId message(std::string_view channel, std::string_view id, std::string_view text,
                      std::string_view parent = "", std::string_view author = "u1") {
    crdt::ObjId list =
        sub(sub(root(), "messages", crdt::ObjType::kMap), channel, crdt::ObjType::kList);
    // Inserting at the current length appends, so messages stand in call order. Unlike the other
    // builders this one makes a new map on each call, so repeating an id gives two messages with
    // that id.
    crdt::ObjId m = *doc.insert_object(list, doc.length(list), crdt::ObjType::kMap);
    str(m, "id", id);
    str(m, "author", author);
    num(m, "ts", 1);
    str(m, "parent", parent);
    crdt::ObjId t = *doc.put_object(m, "text", crdt::ObjType::kText);
    // With empty text the text object still exists and has length 0; only the splice is skipped.
    if (!text.empty()) (void)doc.splice_text(t, 0, 0, text);
    return m;
  }

  // Reuses the value under `key` only if it is an object of the wanted type. Anything else there,
  // such as a scalar, is overwritten by a new empty object.
  crdt::ObjId sub(const crdt::ObjId& obj, std::string_view key, crdt::ObjType type) {
    auto v = doc.get(obj, key);
    if (v && v->is_object() && v->obj_type() == type) return v->obj_id();
    return *doc.put_object(obj, key, type);
  }
  void str(const crdt::ObjId& obj, std::string_view key, std::string_view value) {
    (void)doc.put(obj, key, crdt::ScalarValue::str(std::string(value)));
  }
  void num(const crdt::ObjId& obj, std::string_view key, int64_t value) {
    (void)doc.put(obj, key, crdt::ScalarValue::int64(value));
  }
  static crdt::ObjId root() { return crdt::ObjId::root(); }

  crdt::Document doc;

 private:
  // Creates whichever of the two levels is absent: entry("users", "u1") yields the map at users/u1
  // below the root.
  crdt::ObjId entry(std::string_view root_key, std::string_view id) {
    return sub(sub(root(), root_key, crdt::ObjType::kMap), id, crdt::ObjType::kMap);
  }
};

}  // namespace chat::testing
