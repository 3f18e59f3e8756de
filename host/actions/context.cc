/*
 * Converts an action's context to and from JSON and condenses it into a short one-line message.
 * Reading is strict: the helpers check one field or object at a time, and the first error ends
 * from_json, so a caller gets a complete context or none. For the message, change_message cleans
 * each part with one_line, joins them, and lets cut bound the result.
 */
#include "host/actions/context.h"

#include <fmt/format.h>

namespace vorn_actions::context {
namespace {

constexpr size_t kMaxMessageScalars = 200;

// True for UTF-8 bytes of the form 10xxxxxx. In "é" (C3 A9), C3 starts the scalar and A9 continues
// it.
bool continues_scalar(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Control characters and white space runs become one space; the ends are trimmed.
std::string one_line(std::string_view text) {
  std::string out;
  // A space is only noted here and written once a visible character follows, which trims the end;
  // requiring non-empty output trims the start. "\t a\n\n b " becomes "a b".
  bool space = false;
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the < 0x20 test,
    // turning non-ASCII text into spaces.
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == ' ') {
      space = !out.empty();
      continue;
    }
    if (space) out.push_back(' ');
    space = false;
    out.push_back(c);
  }
  return out;
}

// Counts scalars, not bytes: 200 come back unchanged, while 201 become the first 199 plus the
// ellipsis, again 200.
std::string cut(std::string text) {
  size_t scalars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (continues_scalar(text[i])) continue;
    if (++scalars == kMaxMessageScalars) {
      // Keep 199 scalars and the ellipsis when more follow this one.
      size_t end = i + 1;
      while (end < text.size() && continues_scalar(text[end])) ++end;
      if (end == text.size()) return text;
      // i is the first byte of the 200th scalar, so the cut can't split a character.
      text.resize(i);
      return text + "…";
    }
  }
  return text;
}

// path serves only the error text: "facets[]." with "key" reads `facets[].key`. An empty string is
// accepted.
vorn::Result<std::string> text_at(const Json& obj, const char* key, std::string_view path) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) {
    return vorn::Error(fmt::format("action context: `{}{}` must be a text", path, key));
  }
  return it->get<std::string>();
}

// A null pointer in a successful result means an optional object was absent or null; any other
// non-object is an error even then. The pointer refers into obj, which must outlive it.
vorn::Result<const Json*> object_at(const Json& obj, const char* key, bool optional) {
  auto it = obj.find(key);
  if ((it == obj.end() || it->is_null()) && optional) return static_cast<const Json*>(nullptr);
  if (it == obj.end() || !it->is_object()) {
    return vorn::Error(fmt::format("action context: `{}` must be a JSON object", key));
  }
  return &*it;
}

// Absent or null facets give an empty list, but one bad facet fails the whole read.
vorn::Result<std::vector<Facet>> facets_of(const Json& json) {
  std::vector<Facet> facets;
  auto it = json.find("facets");
  if (it == json.end() || it->is_null()) return facets;
  if (!it->is_array()) return vorn::Error("action context: `facets` must be an array");
  for (const Json& f : *it) {
    if (!f.is_object()) return vorn::Error("action context: each facet must be a JSON object");
    Facet facet;
    VORN_ASSIGN_OR_RETURN(facet.key, text_at(f, "key", "facets[]."));
    VORN_ASSIGN_OR_RETURN(facet.value, text_at(f, "value", "facets[]."));
    facets.push_back(std::move(facet));
  }
  return facets;
}

}  // namespace

std::optional<std::string> nonempty(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

ActionContext ActionContext::with_facet(Facet facet) const& {
  ActionContext copy = *this;
  copy.facets.push_back(std::move(facet));
  return copy;
}

// Chosen for temporaries: it moves the context out instead of copying it, so chained calls stay
// cheap.
ActionContext ActionContext::with_facet(Facet facet) && {
  facets.push_back(std::move(facet));
  return std::move(*this);
}

// Label "Rename", group id "g1" and purpose "tidy" give "Rename — g1: tidy". A group alone gives
// no message.
std::optional<std::string> ActionContext::change_message() const {
  std::string label = one_line(action_label);
  std::string why = purpose ? one_line(*purpose) : std::string();
  if (label.empty() && why.empty()) return std::nullopt;
  std::string message = label;
  if (group && !one_line(group->id).empty()) message += " — " + one_line(group->id);
  if (!why.empty()) message += message.empty() ? why : ": " + why;
  return cut(std::move(message));
}

// An absent group or purpose is written as null, which from_json reads back as absent.
Json ActionContext::to_json() const {
  Json facets_json = Json::array();
  for (const Facet& f : facets) facets_json.push_back({{"key", f.key}, {"value", f.value}});
  Json group_json = nullptr;
  if (group) group_json = {{"id", group->id}, {"label", group->label}, {"kind", group->kind}};
  return {{"app", {{"id", app.id}, {"label", app.label}}},
          {"resource", {{"id", resource.id}, {"kind", resource.kind}, {"label", resource.label}}},
          {"action_label", action_label},
          {"group", std::move(group_json)},
          {"purpose", purpose ? Json(*purpose) : Json(nullptr)},
          {"facets", std::move(facets_json)}};
}

vorn::Result<ActionContext> ActionContext::from_json(const Json& json) {
  if (!json.is_object()) return vorn::Error("action context: must be a JSON object");
  ActionContext c;
  const Json* part = nullptr;
  VORN_ASSIGN_OR_RETURN(part, object_at(json, "app", false));
  VORN_ASSIGN_OR_RETURN(c.app.id, text_at(*part, "id", "app."));
  VORN_ASSIGN_OR_RETURN(c.app.label, text_at(*part, "label", "app."));
  VORN_ASSIGN_OR_RETURN(part, object_at(json, "resource", false));
  VORN_ASSIGN_OR_RETURN(c.resource.id, text_at(*part, "id", "resource."));
  VORN_ASSIGN_OR_RETURN(c.resource.kind, text_at(*part, "kind", "resource."));
  VORN_ASSIGN_OR_RETURN(c.resource.label, text_at(*part, "label", "resource."));
  VORN_ASSIGN_OR_RETURN(c.action_label, text_at(json, "action_label", ""));
  VORN_ASSIGN_OR_RETURN(part, object_at(json, "group", true));
  if (part) {
    ContextGroup g;
    VORN_ASSIGN_OR_RETURN(g.id, text_at(*part, "id", "group."));
    VORN_ASSIGN_OR_RETURN(g.label, text_at(*part, "label", "group."));
    VORN_ASSIGN_OR_RETURN(g.kind, text_at(*part, "kind", "group."));
    c.group = std::move(g);
  }
  // Null is ruled out first because text_at rejects it. An empty purpose is kept as present.
  if (auto it = json.find("purpose"); it != json.end() && !it->is_null()) {
    VORN_ASSIGN_OR_RETURN(c.purpose, text_at(json, "purpose", ""));
  }
  VORN_ASSIGN_OR_RETURN(c.facets, facets_of(json));
  return c;
}

}  // namespace vorn_actions::context
