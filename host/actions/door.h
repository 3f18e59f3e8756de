// The door: invoking one exported action on a replica's document.
//
// invoke_json finds the target among the resources (depth first, as the survey
// walks them), refuses an unavailable action, checks the confirmation, binds the
// argument object (params.h), runs the action's encoder, refuses a rejection
// ("vorn.invalid_arguments") with its message, decodes the encoded action through
// the registry and applies it to `doc` with `actor` as the writer. The change is
// left staged in the document's open transaction: the caller commits, saves
// incrementally and broadcasts. Every refusal is a DoorError whose display text
// is one sentence (the ArgError's, the rejection's or the ActionError's own text
// where one of those is the cause).
//
// Confirmation: invoke_json is for an action whose policy is None;
// invoke_json_confirmed is for a step that carries a confirmation (confirmed, or
// the exact phrase, matched by the caller against the policy) and refuses an
// action whose policy is None. A mismatch either way is refused before anything
// is bound or applied.
//
// When the action fails to apply and the transaction was empty before the call,
// whatever it staged is rolled back, so a refused invocation leaves the replica
// as it was. An empty `actor` keeps the document's actor.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/actions/executor.h"
#include "host/actions/json.h"
#include "host/actions/registry.h"
#include "host/actions/resource.h"
#include "host/common/error.h"

namespace vorn_actions::door {

struct Target {
  std::string resource_id;
  std::string action_key;
};

vorn::Status invoke_json(crdt::Document& doc, const std::vector<Resource>& resources,
                         const Target& target, const Json& arguments, std::string_view actor,
                         const registry::ActionRegistry& registry,
                         executor::LocalTransport& transport);

vorn::Status invoke_json_confirmed(crdt::Document& doc, const std::vector<Resource>& resources,
                                   const Target& target, const Json& arguments,
                                   std::string_view actor, const registry::ActionRegistry& registry,
                                   executor::LocalTransport& transport);

// The first resource with `resource_id`, depth first; null when there is none.
const Resource* find_resource(const std::vector<Resource>& resources, std::string_view resource_id);

}  // namespace vorn_actions::door
