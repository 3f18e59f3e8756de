// Resource: one node of the tree an application exports, with its id, kind and
// label, the actions it offers and its child resources. A tree is a plain value
// built afresh from a replica for every survey; nothing in it refers back to the
// replica.
//
// Resource ids and kinds are the applications' own ("word-processor.cell:{}",
// "photos.album"). Two id forms belong to the action host itself:
//
//   form                     meaning                               see
//   "vorn.content:{64 hex}"  immutable content, named by the       outcome.h
//                            SHA-256 of its bytes (lower-case hex)
//   "workspace:{room uuid}"  a provider key standing for the room's remote.h
//                            own workspace provider
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/actions/encoded.h"
#include "host/actions/spec.h"

namespace vorn_actions {

class Resource {
 public:
  Resource(std::string id, std::string kind, std::string label);

  Resource with_action(ActionSpec action) &&;
  Resource& with_action(ActionSpec action) &;
  Resource with_child(Resource child) &&;
  Resource& with_child(Resource child) &;

  const std::string& id() const { return id_; }
  const std::string& kind() const { return kind_; }
  const std::string& label() const { return label_; }
  const std::vector<ActionSpec>& actions() const { return actions_; }
  const std::vector<Resource>& children() const { return children_; }

 private:
  std::string id_;
  std::string kind_;
  std::string label_;
  std::vector<ActionSpec> actions_;
  std::vector<Resource> children_;
};

namespace resource {

// Visits every resource of the trees depth first (a resource, then each child's
// subtree in order) until `visit` answers false. An explicit stack keeps deep
// trees off the call stack.
template <typename Visit>
void walk(const std::vector<Resource>& trees, Visit&& visit) {
  std::vector<const Resource*> pending;
  for (auto it = trees.rbegin(); it != trees.rend(); ++it) pending.push_back(&*it);
  while (!pending.empty()) {
    const Resource* resource = pending.back();
    pending.pop_back();
    if (!visit(*resource)) return;
    const auto& children = resource->children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back(&*it);
  }
}

// The description of the one parameter of an action that takes produced content.
inline constexpr std::string_view kContentHashDescription = "content hash";
// The kind of input such an action takes (and the kind a producing action returns).
inline constexpr std::string_view kContentKind = "vorn.content";

// The input an action takes as a whole. It has one when it has an encoder and
// exactly one parameter, required, named "value", of kind text or resource; the
// input's description is the argument summary. When that parameter is described
// kContentHashDescription the input is produced content of kind kContentKind:
// the caller fills it with the content hash of what an earlier step produced.
std::optional<ActionInput> derive_input(const std::vector<ActionParam>& params,
                                        const Encoder& encoder, std::string_view summary);

// `encoded` when its type is `operation_type` or it is a rejection; otherwise a
// rejection saying that the action produced a different type.
EncodedAction enforce_operation_type(EncodedAction encoded, std::string_view operation_type);

}  // namespace resource
}  // namespace vorn_actions
