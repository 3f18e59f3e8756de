/*
 * Turns a chat document into a tree of resources with the actions offered on them. chat_resources
 * runs one TreeBuilder, which reads the workspaces, people, channels and categories, groups the
 * last two by workspace, then builds workspaces in order until a limit is met. Actions are sent
 * either as a chat action or as a chat operation, and the payload is made only when the encoder
 * runs. Encoders hold copies of ids and view fields, plus a shared pointer to the people list, so
 * they still work once the builder and the document are gone.
 */
#include "apps/chat/src/catalogue.h"

#include <chrono>
#include <limits>
#include <memory>
#include <unordered_map>

#include "apps/chat/src/codec.h"
#include "apps/chat/src/doc.h"
#include "apps/chat/src/encoders.h"
#include "apps/chat/src/message_index.h"
#include "host/common/text.h"

namespace chat {
namespace {

using vorn_actions::ActionParam;
using vorn_actions::ActionSpec;
using vorn_actions::EncodedAction;
using vorn_actions::ParamKind;
using vorn_actions::Resource;
using vorn_actions::params::ActionArgs;

// An action without parameters: everything it sends is known when the tree is built, so the
// encoder ignores its arguments.
ActionSpec fixed(std::string key, std::string label, ChatAction action) {
  // Must be worked out before the lambda below moves `action` away. A new deleting action has to
  // be added here to be marked destructive.
  const bool destructive = std::holds_alternative<DeleteMessage>(action) ||
                           std::holds_alternative<DeleteCategory>(action) ||
                           std::holds_alternative<DeleteChannel>(action);
  ActionSpec spec(std::move(key), std::move(label), "", {}, std::string(kActionType),
                  [action = std::move(action)](const ActionArgs&) {
                    EncodedAction out = encode_chat_action(action);
                    // Replaces the codec's own sentence with a shorter one for these actions; the
                    // result stays a rejection.
                    if (out.is_invalid_arguments()) out.payload = "encode chat action";
                    return out;
                  });
  if (destructive) spec.destructive();
  return spec;
}

// Like `fixed`, but for operations: it uses the operation type and passes a codec rejection on
// unchanged.
ActionSpec operation(std::string key, std::string label, ChatOperation op) {
  return ActionSpec(std::move(key), std::move(label), "", {}, std::string(kOperationType),
                    [op = std::move(op)](const ActionArgs&) { return encode_chat_operation(op); });
}

// The trimmed "value" argument ("" when absent).
std::string value_of(const ActionArgs& args) {
  return std::string(vorn::text::trim(args.text("value").value_or("")));
}

// One text parameter "value", described by its label; the placeholder is the
// argument summary.
ActionSpec text_action(std::string key, std::string label, std::string param_label,
                       std::string placeholder, std::string_view type,
                       std::function<EncodedAction(std::string)> build) {
  // The trimming happens here, so `build` receives trimmed text and need not trim again. It can
  // still receive an empty string.
  return ActionSpec(
      std::move(key), std::move(label), std::move(placeholder),
      {ActionParam("value", std::move(param_label), true, ParamKind::kText)}, std::string(type),
      [build = std::move(build)](const ActionArgs& args) { return build(value_of(args)); });
}

// Tests for exactly empty, so it relies on the caller having trimmed: "  " reaches it as "" and
// becomes the fallback.
std::string or_default(std::string value, std::string_view fallback) {
  return value.empty() ? std::string(fallback) : value;
}

// The name is trimmed for display only: " general " gives "# general", and a voice channel with a
// blank name gives "🔊 channel".
std::string channel_label(const Channel& c) {
  std::string name(vorn::text::trim(c.name));
  return std::string(c.kind == ChannelKind::kVoice ? "🔊" : "#") + " " +
         (name.empty() ? "channel" : name);
}

// Holds the state of one build. Call build() once per builder: a second call would append the
// channels and categories to their groups again and start with the budget already spent.
class TreeBuilder {
 public:
  TreeBuilder(const ChatView& view, const crdt::Document& doc) : view_(view), doc_(doc) {}

  std::vector<Resource> build() {
    std::vector<Resource> out;
    std::vector<Workspace> workspaces = read_workspaces(doc_);
    if (workspaces.empty()) return out;
    // Has to be set before any channel is built, because each post encoder copies this pointer and
    // reads through it.
    people_ = std::make_shared<const std::vector<Person>>(read_users(doc_));
    // Grouping once avoids a scan of all channels per workspace and keeps the order in which they
    // were read. A channel whose workspace is not listed ends up in a group that is never looked
    // up.
    for (Channel& c : read_channels(doc_)) channels_[c.workspace].push_back(std::move(c));
    for (Category& c : read_categories(doc_)) categories_[c.workspace].push_back(std::move(c));
    // The current workspace is the first in order, so the order needs no change.
    for (size_t i = 0; i < workspaces.size() && i < kMaxWorkspaces && budget_ > 0; ++i) {
      out.push_back(workspace(workspaces[i]));
    }
    // Added even when the budget is used up, since people have a limit of their own.
    out.push_back(people());
    return out;
  }

 private:
  Resource workspace(const Workspace& w) {
    std::string label(vorn::text::trim(w.name));
    // Only a blank name is replaced; any other name is shown as stored, with its outer spaces.
    Resource r("chat.workspace:" + w.id, "chat.workspace", label.empty() ? "Workspace" : w.name);
    r.with_action(operation("open", "Open workspace", OpenWorkspace{w.id}))
        .with_action(text_action("new-channel", "New channel", "Name", "channel name…", kActionType,
                                 [ws = w.id](std::string value) {
                                   // The new id is made inside the encoder, so it belongs to one
                                   // encoding and not to the tree. The empty second field is where
                                   // a category would go: the channel starts outside any category.
                                   return encode_chat_action(
                                       CreateChannel{ws, "", new_id(kChannelIdPrefix),
                                                     or_default(std::move(value), "new-channel"),
                                                     ChannelKind::kText});
                                 }))
        .with_action(text_action("new-category", "New category", "Name", "category name…",
                                 kActionType, [ws = w.id](std::string value) {
                                   return encode_chat_action(CreateCategory{
                                       ws, new_id(kCategoryIdPrefix),
                                       or_default(std::move(value), "New Category")});
                                 }));
    // Channels are served before categories, so a workspace with many channels can use up the
    // budget and show no category. With 72 to share, 40 channels in the first workspace leave 32
    // for the next.
    for (const Channel& c : channels_[w.id]) {
      if (budget_ == 0) break;
      --budget_;
      r.with_child(channel(c));
    }
    for (const Category& c : categories_[w.id]) {
      if (budget_ == 0) break;
      --budget_;
      r.with_child(category(c));
    }
    return r;
  }

  Resource channel(const Channel& c) {
    const std::string label = channel_label(c);
    Resource r("chat.channel:" + c.id, "chat.channel", label);
    r.with_action(operation("open", "Open conversation", OpenChannel{c.workspace, c.id}))
        .with_action(text_action("post", "Post message", "Message", "type a message…", kActionType,
                                 [channel = c.id, viewer = view_.viewer, now = view_.now_seconds,
                                  people = people_](std::string value) {
                                   // A view without a clock gives 0, and a time before the epoch
                                   // is raised to 0.
                                   int64_t ts = now ? std::max<int64_t>(0, now()) : 0;
                                   return encode_chat_action(post_message(
                                       channel, viewer, ts, std::move(value), *people));
                                 }))
        .with_action(text_action(
            "attach", "Attach file", "File path", "/var/workspace/report.pdf", kOperationType,
            [channel = c.id](std::string value) {
              // An empty path is passed on as it is; no default is put in its place.
              return encode_chat_operation(ImportAttachment{channel, std::move(value)});
            }))
        .with_action(
            text_action("rename", "Rename channel", "Name", "channel name…", kActionType,
                        [channel = c.id](std::string value) {
                          return encode_chat_action(RenameChannel{channel, std::move(value)});
                        }));
    // Exactly one of the two is offered, at the same position in the list, so the actions after it
    // keep their index.
    if (c.archived) {
      r.with_action(fixed("unarchive", "Unarchive channel", ArchiveChannel{c.id, false}));
    } else {
      r.with_action(fixed("archive", "Archive channel", ArchiveChannel{c.id, true}));
    }
    // Counts root messages, so replies are left out, and caps the number before the cast so that a
    // huge count cannot wrap. It is fixed when the tree is built: messages that arrive later are
    // not covered by this action.
    const auto count = static_cast<uint32_t>(
        std::min<size_t>(indexed_root_count(doc_, c.id), std::numeric_limits<uint32_t>::max()));
    r.with_action(fixed("mark-read", "Mark as read", MarkRead{c.id, view_.viewer, count}))
        .with_action(fixed("delete", "Delete channel", DeleteChannel{c.id}));
    // The call resource is a child of its voice channel and takes nothing from the budget.
    if (c.kind == ChannelKind::kVoice) r.with_child(call(c, label));
    return r;
  }

  Resource call(const Channel& c, const std::string& label) {
    Resource r("chat.call:" + c.id, "chat.call", "Call: " + label);
    r.with_action(operation("open", "Open call conversation", OpenChannel{c.workspace, c.id}));
    // Points into `participants`, which therefore has to stay alive and unchanged until the flags
    // are copied below.
    const CallParticipant* me = nullptr;
    std::vector<std::pair<std::string, CallParticipant>> participants = read_call(doc_, c.id);
    for (const auto& [user, p] : participants) {
      if (user == view_.viewer) me = &p;
    }
    const std::string& v = view_.viewer;
    // A viewer who is not in the call can only open or join it; the other actions need a current
    // state to change.
    if (!me) {
      r.with_action(fixed("join", "Join call", JoinCall{c.id, v}));
      return r;
    }
    // SetCallState carries the whole state, so each action below flips one flag and repeats the
    // others. Its first flag, talking, is sent as the opposite of the muted value being sent: a
    // muted viewer who unmutes sends talking true and muted false, and one who deafens sends
    // talking false and muted true.
    const bool m = me->muted, d = me->deafened, a = me->audio_only;
    r.with_action(fixed("leave", "Leave call", LeaveCall{c.id, v}))
        .with_action(
            fixed(m ? "unmute" : "mute", m ? "Unmute" : "Mute", SetCallState{c.id, v, m, !m, d, a}))
        .with_action(fixed(d ? "undeafen" : "deafen", d ? "Undeafen" : "Deafen",
                           SetCallState{c.id, v, !m, m, !d, a}))
        .with_action(fixed(a ? "enable-camera" : "audio-only", a ? "Enable camera" : "Audio only",
                           SetCallState{c.id, v, !m, m, d, !a}));
    return r;
  }

  Resource category(const Category& c) {
    Resource r("chat.category:" + c.id, "chat.category", c.name);
    r.with_action(operation("open", "Open category", OpenCategory{c.workspace, c.id}))
        .with_action(text_action("rename", "Rename category", "Name", "category name…", kActionType,
                                 [id = c.id](std::string value) {
                                   return encode_chat_action(RenameCategory{id, std::move(value)});
                                 }));
    // The offered action is the one that changes the current state, as with archiving a channel.
    if (c.collapsed) {
      r.with_action(fixed("expand", "Expand category", SetCategoryCollapsed{c.id, false}));
    } else {
      r.with_action(fixed("collapse", "Collapse category", SetCategoryCollapsed{c.id, true}));
    }
    r.with_action(fixed("delete", "Delete category", DeleteCategory{c.id}));
    return r;
  }

  Resource people() {
    Resource r("chat.people", "chat.people", "People");
    for (size_t i = 0; i < people_->size() && i < kMaxPeople; ++i) {
      const Person& p = (*people_)[i];
      r.with_child(Resource("chat.person:" + p.id, "chat.person", p.name)
                       .with_action(operation("open", "Open person", OpenPerson{p.id})));
    }
    return r;
  }

  // References, not copies: the view and the document must outlive the builder, which holds in
  // chat_resources because the builder is a temporary there.
  const ChatView& view_;
  const crdt::Document& doc_;
  // Shared by every post encoder: mentions may name anyone, not only the people listed.
  std::shared_ptr<const std::vector<Person>> people_;
  std::unordered_map<std::string, std::vector<Channel>> channels_;
  std::unordered_map<std::string, std::vector<Category>> categories_;
  // Counts down by one for each channel or category added, across all workspaces.
  size_t budget_ = kChannelBudget;
};

}  // namespace

ChatView agent_view() {
  return ChatView{
      "", [] {
        return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
      }};
}

bool claims_chat(const crdt::Document& doc) { return is_chat_document(doc); }

std::vector<Resource> chat_resources(const ChatView& view, const crdt::Document& doc) {
  return TreeBuilder(view, doc).build();
}

}  // namespace chat
