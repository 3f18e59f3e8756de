// Applying a ChatAction to the shared chat document, and the decoder that the
// registry maps "chat.action" to.
//
// Applying stages the action's writes in the document's open transaction; the
// caller commits, saves and broadcasts. A chat action is never refused: when its
// target is missing or its content is invalid it changes nothing, and an action
// that would change nothing writes nothing. The only error is a store fault
// (which no document content can cause), named by its step.
#pragma once

#include <memory>
#include <string_view>

#include "apps/chat/src/action.h"
#include "host/actions/registry.h"
#include "host/common/error.h"
#include "host/crdt/document.h"

namespace chat {

vorn::Status apply_chat_action(const ChatAction& action, crdt::Document& doc);

// The appliable form the registry hands out: debug() renders the action's JSON,
// apply() is apply_chat_action, needs_application() is false.
class ChatAppliable : public vorn_actions::AppliableAction {
 public:
  explicit ChatAppliable(ChatAction action) : action_(std::move(action)) {}
  std::string debug() const override;
  vorn::Status apply(crdt::Document& doc) const override;
  const ChatAction& action() const { return action_; }

 private:
  ChatAction action_;
};

// Decodes a "chat.action" payload; one that does not parse gives an ActionError
// carrying the operation type and the reader's message.
vorn::Result<std::unique_ptr<vorn_actions::AppliableAction>> decode_appliable(
    std::string_view payload);

// Adds "chat.action" -> decode_appliable to the registry.
vorn::Status register_chat(vorn_actions::registry::ActionRegistry& registry);

}  // namespace chat
