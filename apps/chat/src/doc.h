// Reading the shared chat document, and writing a message's agent-work record.
//
// The document's root map holds "seeded" (true marks a chat document),
// "workspaces", "users", "categories", "channels" (maps keyed by id), "messages"
// (channel id -> list of message maps, oldest first), "voice" (channel id ->
// person id -> call participant map), "read" (channel id -> person id -> count)
// and "drafts" (the chat application's own; the agent only deletes entries).
// Scalar texts are plain strings; a message's text is a text object.
//
// Readers never fail: a missing key or a value of another kind reads as the
// default (empty text, 0, false), and entries that are not maps are skipped.
// Records hold copies; nothing refers back into the document except the message
// map ids, which stay valid for as long as the document is not rolled back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "apps/chat/src/action.h"
#include "host/common/error.h"
#include "host/crdt/document.h"

namespace chat {

struct Workspace {
  std::string id, name, glyph;
  int64_t color_idx = 0;
  int64_t order = 0;
};

struct Person {
  std::string id, name, initials;
  int64_t color_idx = 0;
  std::string status;  // "idle", "dnd", "offline"; anything else counts as available
  bool agent = false;
};

struct Category {
  std::string id, workspace, name;
  int64_t order = 0;
  bool collapsed = false;
};

struct Channel {
  std::string id, workspace;
  std::string category;  // empty: in no category
  std::string name, topic;
  ChannelKind kind = ChannelKind::kText;
  int64_t order = 0;  // within the signed 32-bit range; outside it reads as 0
  bool archived = false;
};

struct CallParticipant {
  std::string ticket;
  bool talking = false, muted = false, deafened = false, audio_only = false, sharing = false;
};

struct HistoryEntry {
  int64_t ts = 0;
  std::string text;
  friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
};

struct Reaction {
  std::string emoji, user;
  friend bool operator==(const Reaction&, const Reaction&) = default;
};

struct Message {
  crdt::ObjId obj;  // the message map
  std::string id, author;
  int64_t ts = 0;
  std::optional<std::string> parent;  // none when empty
  std::string text;
  bool edited = false;
  std::vector<HistoryEntry> history;
  std::vector<Reaction> reactions;
  std::vector<Mention> mentions;
  std::optional<ResourceRef> reference;
  std::optional<Attachment> attachment;
  bool pinned = false;
  std::optional<AgentWork> work;
};

// The root "seeded" is the boolean true.
bool is_chat_document(const crdt::Document& doc);

// Every map entry of the root map, with its key as id: workspaces, categories and
// channels by ascending order, stably (ties in key order); people in key order.
std::vector<Workspace> read_workspaces(const crdt::Document& doc);
std::vector<Person> read_users(const crdt::Document& doc);
std::vector<Category> read_categories(const crdt::Document& doc);
std::vector<Channel> read_channels(const crdt::Document& doc);

// The channel's entry in "channels", when it is a map.
std::optional<crdt::ObjId> channel_map(const crdt::Document& doc, std::string_view channel);
std::optional<crdt::ObjId> category_map(const crdt::Document& doc, std::string_view category);

// The message maps of a channel's list, in list order, with their list indexes.
std::vector<std::pair<size_t, crdt::ObjId>> message_maps(const crdt::Document& doc,
                                                         std::string_view channel);
// The channel's message list, when it is a list.
std::optional<crdt::ObjId> message_list(const crdt::Document& doc, std::string_view channel);

Message read_message(const crdt::Document& doc, const crdt::ObjId& message);
std::vector<Message> read_messages(const crdt::Document& doc, std::string_view channel);
// The first message map of the channel whose "id" is `id`.
std::optional<crdt::ObjId> find_message(const crdt::Document& doc, std::string_view channel,
                                        std::string_view id);
// True when any channel's list holds a message with this id.
bool message_id_taken(const crdt::Document& doc, std::string_view id);
// How many of the channel's messages have no parent.
size_t count_root_messages(const crdt::Document& doc, std::string_view channel);

// The call participants of a voice channel, in key order.
std::vector<std::pair<std::string, CallParticipant>> read_call(const crdt::Document& doc,
                                                               std::string_view channel);

// A message's agent-work record, from the current or an earlier layout; none when
// there is none or it does not read.
std::optional<AgentWork> read_work(const crdt::Document& doc, const crdt::ObjId& message);

// Writes `work` as the message's record, changing only what differs from the stored
// one: the transition and the reasoning when they differ, each step's outcome when
// it differs, "present" false for steps no longer in the trace. Step maps are never
// deleted, and a step's sequence, resource and label are written only once.
vorn::Status write_work(crdt::Document& doc, const crdt::ObjId& message, const AgentWork& work);

// ---- Scalar reads shared by the readers and the writers.
std::string read_text(const crdt::Document& doc, const crdt::ObjId& obj, std::string_view key);
int64_t read_int(const crdt::Document& doc, const crdt::ObjId& obj, std::string_view key);
bool read_bool(const crdt::Document& doc, const crdt::ObjId& obj, std::string_view key);
// The nested object of that type under the key, if there is one.
std::optional<crdt::ObjId> child(const crdt::Document& doc, const crdt::ObjId& obj,
                                 std::string_view key, crdt::ObjType type);

// ---- Writes shared by the appliers. A store error is an internal fault whose
// message names the step ("put map", "put list", "put text").

// The nested object of that type under the key, created (replacing whatever was
// there) when missing or of another kind.
vorn::Result<crdt::ObjId> ensure_child(crdt::Document& doc, const crdt::ObjId& obj,
                                       std::string_view key, crdt::ObjType type);
// Writes the scalar unless the key already holds exactly that value.
vorn::Status put_if_changed(crdt::Document& doc, const crdt::ObjId& obj, std::string_view key,
                            crdt::ScalarValue value);

}  // namespace chat
