// The chat application's two payload families: ChatAction (changes of the shared
// chat document, operation type "chat.action") and ChatOperation (requests only the
// chat application on a device can carry out, "chat.operation"), and the records
// the chat document stores as JSON (mentions, references, attachments, agent work).
//
// These are plain values; the JSON form is codec.h's. Every enum variant is a
// struct named after the variant, holding its fields in their JSON order. Ids are
// the chat application's own texts; `ts` and `since` are its time stamps, copied
// and compared, never interpreted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace chat {

inline constexpr std::string_view kActionType = "chat.action";
inline constexpr std::string_view kOperationType = "chat.operation";

enum class ChannelKind { kText, kVoice };
// The two units differ outside ASCII: in UTF-8 an "é" is one character but two bytes.
enum class SpanUnit { kChars, kBytes };

// In "hi @bob" the mention has start 3 and len 4. Nothing here checks that the range lies within a
// message's text, so code that cuts the text by it has to do so.
struct Mention {
  std::string user;
  int64_t start = 0;  // byte offset of the "@"
  int64_t len = 0;    // bytes, the "@" included
  bool is_agent = false;
  friend bool operator==(const Mention&, const Mention&) = default;
};

// The chat model's own span (not the word processor's).
struct Span {
  int64_t start = 0;
  int64_t end = 0;
  // Characters are the default here, whereas Mention counts in bytes, so offsets need converting
  // between the two: in "é @bob" the "@" is at character 2 but at byte 3.
  SpanUnit unit = SpanUnit::kChars;
  friend bool operator==(const Span&, const Span&) = default;
};

// A missing span differs from a span of 0 to 0, and comparison keeps the two apart.
struct ResourceRef {
  std::string kind;
  std::string id;
  std::string label;
  std::optional<Span> span;
  friend bool operator==(const ResourceRef&, const ResourceRef&) = default;
};

// ---- Attachment (externally tagged)
struct Image {
  std::string name;
  std::string blob;  // content hash
  int64_t w = 0, h = 0;
  friend bool operator==(const Image&, const Image&) = default;
};
// Has Image's fields and a size. It stays a type of its own because the alternative held by the
// Attachment is what tells the kinds apart; there is no kind field.
struct Video {
  std::string name;
  std::string blob;
  int64_t w = 0, h = 0, size = 0;
  friend bool operator==(const Video&, const Video&) = default;
};
struct File {
  std::string name;
  std::string blob;
  int64_t size = 0;
  friend bool operator==(const File&, const File&) = default;
};
using Attachment = std::variant<Image, Video, File>;

// ---- AgentWorkState (internally tagged by "state")
struct WorkTaken {
  // Has no fields, so two of these are always equal and the type itself is the whole message. As
  // the first alternative it is also what a default-constructed AgentWorkState holds.
  friend bool operator==(const WorkTaken&, const WorkTaken&) = default;
};
struct WorkWaiting {
  std::string app;
  friend bool operator==(const WorkWaiting&, const WorkWaiting&) = default;
};
struct WorkDoing {
  std::string did;
  std::string about;
  friend bool operator==(const WorkDoing&, const WorkDoing&) = default;
};
struct WorkDone {
  std::string did;
  friend bool operator==(const WorkDone&, const WorkDone&) = default;
};
struct WorkRefused {
  friend bool operator==(const WorkRefused&, const WorkRefused&) = default;
};
using AgentWorkState = std::variant<WorkTaken, WorkWaiting, WorkDoing, WorkDone, WorkRefused>;

// The state together with its time stamp. Two values with the same state but a different since are
// unequal, so compare state alone to ask whether the state changed.
struct StoredAgentTransition {
  AgentWorkState state;
  int64_t since = 0;
  friend bool operator==(const StoredAgentTransition&, const StoredAgentTransition&) = default;
};

enum class ReasoningRoute { kModel, kFloor };
struct AgentReasoning {
  // An AgentReasoning that leaves the route unset claims kModel, so the other route has to be set
  // explicitly.
  ReasoningRoute route = ReasoningRoute::kModel;
  std::string why;
  friend bool operator==(const AgentReasoning&, const AgentReasoning&) = default;
};

// ---- AgentStepOutcome (internally tagged by "outcome")
struct StepAsked {
  // The first alternative of AgentStepOutcome, so an AgentStep whose outcome was never set reads
  // as asked, not as applied or refused.
  friend bool operator==(const StepAsked&, const StepAsked&) = default;
};
struct StepApplied {
  friend bool operator==(const StepApplied&, const StepApplied&) = default;
};
struct StepNoChange {
  friend bool operator==(const StepNoChange&, const StepNoChange&) = default;
};
// The one outcome with a field: the reason exists only for a refused step, so readers must check
// the alternative before reading it.
struct StepRefused {
  std::string why;
  friend bool operator==(const StepRefused&, const StepRefused&) = default;
};
using AgentStepOutcome = std::variant<StepAsked, StepApplied, StepNoChange, StepRefused>;

struct AgentStep {
  std::string id;
  int64_t sequence = 0;
  std::string resource;
  std::string label;
  AgentStepOutcome outcome;
  friend bool operator==(const AgentStep&, const AgentStep&) = default;
};

// The same state and since as in StoredAgentTransition, with the reasoning and the steps added. A
// default value is in the taken state, with no reasoning and an empty trace.
struct AgentWork {
  AgentWorkState state;
  int64_t since = 0;
  std::optional<AgentReasoning> reasoning;
  std::vector<AgentStep> trace;
  friend bool operator==(const AgentWork&, const AgentWork&) = default;
};

// ---- ChatAction variants, in variant-index order.
struct SendMessage {
  std::string channel;
  std::string id;
  std::string author;
  int64_t ts = 0;
  std::string text;
  std::optional<std::string> parent;
  std::optional<Attachment> attachment;
  std::vector<Mention> mentions;
  std::optional<ResourceRef> reference;
  friend bool operator==(const SendMessage&, const SendMessage&) = default;
};
// Identifies the message by channel and id and carries only a text and a time stamp; attachment,
// mentions and reference have no place in it.
struct EditMessage {
  std::string channel, id, text;
  int64_t ts = 0;
  friend bool operator==(const EditMessage&, const EditMessage&) = default;
};
struct DeleteMessage {
  std::string channel, id;
  friend bool operator==(const DeleteMessage&, const DeleteMessage&) = default;
};
// The four fields together identify one user's one emoji on a message. RemoveReaction repeats them
// exactly, so a reaction can be withdrawn without an id of its own.
struct AddReaction {
  std::string channel, msg, emoji, user;
  friend bool operator==(const AddReaction&, const AddReaction&) = default;
};
struct RemoveReaction {
  std::string channel, msg, emoji, user;
  friend bool operator==(const RemoveReaction&, const RemoveReaction&) = default;
};
struct PinMessage {
  std::string channel, msg;
  // Gives the state wanted, not a switch to flip, so one action type serves both directions and a
  // repeated action asks for the same thing.
  bool pinned = false;
  friend bool operator==(const PinMessage&, const PinMessage&) = default;
};
// The new channel's id travels with the action, so every copy of the document can use the same
// one.
struct CreateChannel {
  std::string workspace, category, id, name;
  ChannelKind kind = ChannelKind::kText;
  friend bool operator==(const CreateChannel&, const CreateChannel&) = default;
};
struct CreateCategory {
  std::string workspace, id, name;
  friend bool operator==(const CreateCategory&, const CreateCategory&) = default;
};
// No workspace is given, unlike in CreateCategory, so the id alone has to find the category.
struct RenameCategory {
  std::string id, name;
  friend bool operator==(const RenameCategory&, const RenameCategory&) = default;
};
struct DeleteCategory {
  std::string id;
  friend bool operator==(const DeleteCategory&, const DeleteCategory&) = default;
};
struct SetCategoryCollapsed {
  std::string id;
  bool collapsed = false;
  friend bool operator==(const SetCategoryCollapsed&, const SetCategoryCollapsed&) = default;
};
struct ReorderChannel {
  std::string id;
  // A direction, not a target position, so the outcome depends on where the channel stands when
  // the action is applied.
  bool up = false;
  friend bool operator==(const ReorderChannel&, const ReorderChannel&) = default;
};
struct RenameChannel {
  std::string id, name;
  friend bool operator==(const RenameChannel&, const RenameChannel&) = default;
};
struct DeleteChannel {
  std::string id;
  friend bool operator==(const DeleteChannel&, const DeleteChannel&) = default;
};
struct ArchiveChannel {
  std::string id;
  bool archived = false;
  friend bool operator==(const ArchiveChannel&, const ArchiveChannel&) = default;
};
struct MarkRead {
  std::string channel, user;
  // Unsigned and 32 bits wide, unlike the 64-bit signed time stamps, so a larger or negative
  // number has to be checked before it is stored here.
  uint32_t count = 0;
  friend bool operator==(const MarkRead&, const MarkRead&) = default;
};
// Carries the complete AgentWork, trace included, and not just the difference, so the sender has
// to fill in the earlier steps as well.
struct SetAgentWork {
  std::string channel, msg;
  AgentWork work;
  std::optional<std::string> say;
  friend bool operator==(const SetAgentWork&, const SetAgentWork&) = default;
};
struct JoinCall {
  std::string channel, user;
  friend bool operator==(const JoinCall&, const JoinCall&) = default;
};
struct LeaveCall {
  std::string channel, user;
  friend bool operator==(const LeaveCall&, const LeaveCall&) = default;
};
struct SetCallState {
  std::string channel, user;
  // All four flags are sent each time. Setting only talking to true also states that the user is
  // not muted, so a sender starts from the current values and changes one.
  bool talking = false, muted = false, deafened = false, audio_only = false;
  friend bool operator==(const SetCallState&, const SetCallState&) = default;
};
struct SetScreenShare {
  std::string channel, user;
  bool sharing = false;
  friend bool operator==(const SetScreenShare&, const SetScreenShare&) = default;
};
// The last alternative of ChatAction, with index 21, counting SendMessage as 0. A new action added
// after it leaves the existing indexes alone; one put in between shifts all that follow.
struct SetCallTicket {
  std::string channel, user, ticket;
  friend bool operator==(const SetCallTicket&, const SetCallTicket&) = default;
};

using ChatAction =
    std::variant<SendMessage, EditMessage, DeleteMessage, AddReaction, RemoveReaction, PinMessage,
                 CreateChannel, CreateCategory, RenameCategory, DeleteCategory,
                 SetCategoryCollapsed, ReorderChannel, RenameChannel, DeleteChannel, ArchiveChannel,
                 MarkRead, SetAgentWork, JoinCall, LeaveCall, SetCallState, SetScreenShare,
                 SetCallTicket>;

// ---- ChatOperation variants.
struct OpenWorkspace {
  std::string workspace;
  friend bool operator==(const OpenWorkspace&, const OpenWorkspace&) = default;
};
struct OpenChannel {
  std::string workspace, channel;
  friend bool operator==(const OpenChannel&, const OpenChannel&) = default;
};
struct OpenCategory {
  std::string workspace, category;
  friend bool operator==(const OpenCategory&, const OpenCategory&) = default;
};
struct RevealMessage {
  std::string workspace, channel, message;
  // Absent when no parent is named, which is distinct from an empty text.
  std::optional<std::string> parent;
  friend bool operator==(const RevealMessage&, const RevealMessage&) = default;
};
struct OpenPerson {
  std::string user;
  friend bool operator==(const OpenPerson&, const OpenPerson&) = default;
};
// Names the file by path, whereas an Attachment holds a content hash: a path has meaning only on
// the device that carries out the operation.
struct ImportAttachment {
  std::string channel, path;
  friend bool operator==(const ImportAttachment&, const ImportAttachment&) = default;
};

using ChatOperation = std::variant<OpenWorkspace, OpenChannel, OpenCategory, RevealMessage,
                                   OpenPerson, ImportAttachment>;

// The variant's name ("SendMessage", "OpenChannel").
std::string_view variant_name(const ChatAction& action);
std::string_view variant_name(const ChatOperation& operation);
// "taken", "waiting", "doing", "done", "refused".
std::string_view state_word(const AgentWorkState& state);

}  // namespace chat
