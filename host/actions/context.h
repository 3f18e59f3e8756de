// ActionContext: why an action was taken, carried with the commits it produces
// and with brokered invocations. It names the application and resource acted
// on, the action's label, an optional group of related actions (such as an agent
// run), an optional purpose and free key/value facets.
//
// JSON form (members in this order; `group` and `purpose` are null when absent):
//   {"app": {"id", "label"}, "resource": {"id", "kind", "label"}, "action_label",
//    "group": {"id", "label", "kind"}, "purpose", "facets": [{"key", "value"}]}
//
// change_message() is the one-line commit message history shows for the change:
//   "{action label} — {group id}: {purpose}"
// with the group part or the purpose part left out when absent, line breaks and
// runs of white space folded to one space, and at most 200 characters ("…" ends a
// cut message). It is none when the label and the purpose are empty.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/actions/json.h"
#include "host/common/error.h"

namespace vorn_actions::context {

struct ContextApp {
  std::string id;
  std::string label;
  friend bool operator==(const ContextApp&, const ContextApp&) = default;
};

struct ContextResource {
  std::string id;
  std::string kind;
  std::string label;
  friend bool operator==(const ContextResource&, const ContextResource&) = default;
};

struct ContextGroup {
  std::string id;
  std::string label;
  std::string kind;  // "agent-run", ...
  friend bool operator==(const ContextGroup&, const ContextGroup&) = default;
};

struct Facet {
  std::string key;
  std::string value;
  friend bool operator==(const Facet&, const Facet&) = default;
};

// `text` unless it is empty.
std::optional<std::string> nonempty(std::string text);

struct ActionContext {
  ContextApp app;
  ContextResource resource;
  std::string action_label;
  std::optional<ContextGroup> group;
  std::optional<std::string> purpose;
  std::vector<Facet> facets;

  ActionContext with_facet(Facet facet) const&;
  ActionContext with_facet(Facet facet) &&;
  std::optional<std::string> change_message() const;

  Json to_json() const;
  // Refuses anything but the JSON form above, naming the first member that is wrong.
  static vorn::Result<ActionContext> from_json(const Json& json);

  friend bool operator==(const ActionContext&, const ActionContext&) = default;
};

}  // namespace vorn_actions::context
