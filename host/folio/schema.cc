/*
 * Typed reads over the document store, and the mapping between store scalars and attribute values.
 * A missing key and a value of the wrong type give the same empty answer, so callers get no errors
 * to handle and cannot tell the two apart. int_at and read_attrs both go through to_attr, which
 * decides which scalars have an attribute form.
 */
#include "host/folio/schema.h"

#include <limits>

namespace folio::schema {

std::optional<crdt::ObjId> obj_at(const crdt::Document& doc, const crdt::ObjId& obj,
                                  std::string_view key, crdt::ObjType type) {
  auto v = doc.get(obj, key);
  if (!v || !v->is_object() || v->obj_type() != type) return std::nullopt;
  return v->obj_id();
}

std::string str_at(const crdt::Document& doc, const crdt::ObjId& obj, std::string_view key) {
  auto v = doc.get(obj, key);
  if (!v || !v->is_scalar() || !v->scalar().is_str()) return "";
  return v->scalar().as_str();
}

bool flag_at(const crdt::Document& doc, const crdt::ObjId& obj, std::string_view key) {
  auto v = doc.get(obj, key);
  return v && v->is_scalar() && v->scalar().is_bool() && v->scalar().as_bool();
}

std::optional<int64_t> int_at(const crdt::Document& doc, const crdt::ObjId& obj,
                              std::string_view key) {
  auto v = doc.get(obj, key);
  if (!v || !v->is_scalar()) return std::nullopt;
  // Goes through to_attr so that an unsigned value in range counts as an integer too; a double
  // does not.
  auto a = to_attr(v->scalar());
  if (!a || !std::holds_alternative<int64_t>(*a)) return std::nullopt;
  return std::get<int64_t>(*a);
}

std::optional<model::AttrValue> to_attr(const crdt::ScalarValue& v) {
  using K = crdt::ScalarValue::Kind;
  switch (v.kind()) {
    case K::kBool:
      return v.as_bool();
    case K::kInt:
      return v.as_int();
    case K::kUint:
      // AttrValue has no unsigned form: 2^63 - 1 still fits int64_t, 2^63 would turn negative and
      // is refused.
      if (v.as_uint() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return std::nullopt;
      }
      return static_cast<int64_t>(v.as_uint());
    case K::kF64:
      return v.as_f64();
    case K::kStr:
      return v.as_str();
    default:
      return std::nullopt;
  }
}

crdt::ScalarValue to_scalar(const model::AttrValue& v) {
  // One overload per alternative; an unsigned value read by to_attr comes back as a signed scalar.
  struct Visitor {
    crdt::ScalarValue operator()(bool b) const { return crdt::ScalarValue::boolean(b); }
    crdt::ScalarValue operator()(int64_t i) const { return crdt::ScalarValue::int64(i); }
    crdt::ScalarValue operator()(double d) const { return crdt::ScalarValue::f64(d); }
    crdt::ScalarValue operator()(const std::string& s) const { return crdt::ScalarValue::str(s); }
  };
  return std::visit(Visitor{}, v);
}

model::Attrs read_attrs(const crdt::Document& doc, const crdt::ObjId& map) {
  model::Attrs attrs;
  for (std::string& key : doc.keys(map)) {
    auto v = doc.get(map, key);
    if (!v || !v->is_scalar()) continue;
    // Scalars without an attribute form are left out, as are nested objects above.
    if (auto a = to_attr(v->scalar())) attrs.set(std::move(key), std::move(*a));
  }
  return attrs;
}

}  // namespace folio::schema
