// The chat application's row of the application table: whether a replica is a
// chat document, and the tree of resources and actions the chat application
// exports for it.
//
// The tree is built for a view: the first workspace (by order) is the current one
// and the viewer is the person the actions that name a person carry (the agent has
// no chat identity, so its viewer id is empty). It is a plain value rebuilt for
// every survey; encoders capture values only, never the document.
//
// Resource ids and kinds:
//   chat.workspace:{workspace}   chat.workspace     chat.people     chat.people
//   chat.channel:{channel}       chat.channel       chat.person:{person}  chat.person
//   chat.category:{category}     chat.category      chat.call:{channel}   chat.call
//
// Bounds: at most 8 workspaces, 72 channel and category resources shared by all of
// them (a workspace is built only while some remain), and 23 people.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/actions/resource.h"
#include "host/crdt/document.h"

namespace chat {

inline constexpr std::string_view kAppId = "so.vorn.chat";
inline constexpr std::string_view kDisplayName = "the conversation";
inline constexpr std::string_view kShortName = "chat";

inline constexpr size_t kMaxWorkspaces = 8;
inline constexpr size_t kChannelBudget = 72;
inline constexpr size_t kMaxPeople = 23;

struct ChatView {
  std::string viewer;  // the viewer's person id
  // Whole seconds since the Unix epoch, read when a post is encoded (0 before it).
  std::function<int64_t()> now_seconds;
};

// The view the agent surveys with: no viewer, the system clock.
ChatView agent_view();

// `is_chat_document`.
bool claims_chat(const crdt::Document& doc);

// The workspace resources followed by the people resource; empty when the
// document has no workspace (the chat application then counts as not open).
std::vector<vorn_actions::Resource> chat_resources(const ChatView& view, const crdt::Document& doc);

}  // namespace chat
