// The field table of every record and enum variant of action.h: its JSON name (the
// variant name, the tag word of an internally tagged variant, or the record's type
// name) and its fields' names and member pointers, in JSON order. Shared by the
// codec and by tests; not part of the module's contract.
#pragma once

#include <string_view>

#include "apps/chat/src/action.h"
#include "host/actions/field_table.h"

namespace chat::detail {

using vorn_actions::fields::F;

// Declared but not defined, so asking for the table of a type without an entry below fails to
// compile instead of passing for a record with no fields.
template <typename T>
struct Fields;

// find_mentions fills these four in the same order. Both start and len count bytes of the message
// text, not characters.
VORN_RECORD_FIELDS(Mention, "Mention", F("user", &Mention::user), F("start", &Mention::start),
                   F("len", &Mention::len), F("is_agent", &Mention::is_agent));
VORN_RECORD_FIELDS(Span, "Span", F("start", &Span::start), F("end", &Span::end),
                   F("unit", &Span::unit));
// The string in each F is the JSON key and the pointer is the member it stands for, so a member
// can be renamed while its key stays. A message keeps its reference as JSON text inside the
// document, so changing a key here also affects text that is already stored.
VORN_RECORD_FIELDS(ResourceRef, "ResourceRef", F("kind", &ResourceRef::kind),
                   F("id", &ResourceRef::id), F("label", &ResourceRef::label),
                   F("span", &ResourceRef::span));
VORN_RECORD_FIELDS(Image, "Image", F("name", &Image::name), F("blob", &Image::blob),
                   F("w", &Image::w), F("h", &Image::h));
VORN_RECORD_FIELDS(Video, "Video", F("name", &Video::name), F("blob", &Video::blob),
                   F("w", &Video::w), F("h", &Video::h), F("size", &Video::size));
// As an Attachment this is tagged from outside: File{"a.pdf", "/old/a.pdf", 9} is
// {"File":{"name":"a.pdf","blob":"/old/a.pdf","size":9}}. The attachment map in a document is a
// different layout, with the word "file" under "kind".
VORN_RECORD_FIELDS(File, "File", F("name", &File::name), F("blob", &File::blob),
                   F("size", &File::size));
// The names of the five work states are lower-case because they are tag words inside the object.
// This one has no fields, so its object is just {"state":"taken"}.
VORN_RECORD_FIELDS(WorkTaken, "taken");
VORN_RECORD_FIELDS(WorkWaiting, "waiting", F("app", &WorkWaiting::app));
// WorkDoing{"looked", "it"} is {"state":"doing","did":"looked","about":"it"}. The tag shares the
// object with the fields, so no state may have a field called "state".
VORN_RECORD_FIELDS(WorkDoing, "doing", F("did", &WorkDoing::did), F("about", &WorkDoing::about));
VORN_RECORD_FIELDS(WorkDone, "done", F("did", &WorkDone::did));
VORN_RECORD_FIELDS(WorkRefused, "refused");
// The word "state" appears at two levels: the outer one is this field, the inner one the tag.
// StoredAgentTransition{WorkTaken{}, 9} is {"state":{"state":"taken"},"since":9}.
VORN_RECORD_FIELDS(StoredAgentTransition, "StoredAgentTransition",
                   F("state", &StoredAgentTransition::state),
                   F("since", &StoredAgentTransition::since));
VORN_RECORD_FIELDS(AgentReasoning, "AgentReasoning", F("route", &AgentReasoning::route),
                   F("why", &AgentReasoning::why));
VORN_RECORD_FIELDS(StepAsked, "asked");
VORN_RECORD_FIELDS(StepApplied, "applied");
VORN_RECORD_FIELDS(StepNoChange, "no_change");
// The tag word "refused" also names a work state. That is no clash, because a tag is looked up
// within its own enum; only the step's refusal carries a reason.
VORN_RECORD_FIELDS(StepRefused, "refused", F("why", &StepRefused::why));
// The outcome nests in the same way as a state does: a step just asked for ends in
// "outcome":{"outcome":"asked"}.
VORN_RECORD_FIELDS(AgentStep, "AgentStep", F("id", &AgentStep::id),
                   F("sequence", &AgentStep::sequence), F("resource", &AgentStep::resource),
                   F("label", &AgentStep::label), F("outcome", &AgentStep::outcome));
// The complete record as one JSON object. A message's "work" may hold it as a single string, so
// these keys too are a stored format.
VORN_RECORD_FIELDS(AgentWork, "AgentWork", F("state", &AgentWork::state),
                   F("since", &AgentWork::since), F("reasoning", &AgentWork::reasoning),
                   F("trace", &AgentWork::trace));

// post_message sets the channel, id, author, time, text and mentions, and leaves parent,
// attachment and reference at their defaults.
VORN_RECORD_FIELDS(SendMessage, "SendMessage", F("channel", &SendMessage::channel),
                   F("id", &SendMessage::id), F("author", &SendMessage::author),
                   F("ts", &SendMessage::ts), F("text", &SendMessage::text),
                   F("parent", &SendMessage::parent), F("attachment", &SendMessage::attachment),
                   F("mentions", &SendMessage::mentions), F("reference", &SendMessage::reference));
VORN_RECORD_FIELDS(EditMessage, "EditMessage", F("channel", &EditMessage::channel),
                   F("id", &EditMessage::id), F("text", &EditMessage::text),
                   F("ts", &EditMessage::ts));
// Deleting message "b1" in channel "b" is written {"DeleteMessage":{"channel":"b","id":"b1"}},
// with the record's name as the outer tag.
VORN_RECORD_FIELDS(DeleteMessage, "DeleteMessage", F("channel", &DeleteMessage::channel),
                   F("id", &DeleteMessage::id));
// The message is named by "msg" here but by "id" in the edit and delete records; the keys are not
// interchangeable. RemoveReaction has the same four fields, so only the tag tells the two apart.
VORN_RECORD_FIELDS(AddReaction, "AddReaction", F("channel", &AddReaction::channel),
                   F("msg", &AddReaction::msg), F("emoji", &AddReaction::emoji),
                   F("user", &AddReaction::user));
VORN_RECORD_FIELDS(RemoveReaction, "RemoveReaction", F("channel", &RemoveReaction::channel),
                   F("msg", &RemoveReaction::msg), F("emoji", &RemoveReaction::emoji),
                   F("user", &RemoveReaction::user));
VORN_RECORD_FIELDS(PinMessage, "PinMessage", F("channel", &PinMessage::channel),
                   F("msg", &PinMessage::msg), F("pinned", &PinMessage::pinned));
VORN_RECORD_FIELDS(CreateChannel, "CreateChannel", F("workspace", &CreateChannel::workspace),
                   F("category", &CreateChannel::category), F("id", &CreateChannel::id),
                   F("name", &CreateChannel::name), F("kind", &CreateChannel::kind));
VORN_RECORD_FIELDS(CreateCategory, "CreateCategory", F("workspace", &CreateCategory::workspace),
                   F("id", &CreateCategory::id), F("name", &CreateCategory::name));
VORN_RECORD_FIELDS(RenameCategory, "RenameCategory", F("id", &RenameCategory::id),
                   F("name", &RenameCategory::name));
VORN_RECORD_FIELDS(DeleteCategory, "DeleteCategory", F("id", &DeleteCategory::id));
VORN_RECORD_FIELDS(SetCategoryCollapsed, "SetCategoryCollapsed", F("id", &SetCategoryCollapsed::id),
                   F("collapsed", &SetCategoryCollapsed::collapsed));
VORN_RECORD_FIELDS(ReorderChannel, "ReorderChannel", F("id", &ReorderChannel::id),
                   F("up", &ReorderChannel::up));
VORN_RECORD_FIELDS(RenameChannel, "RenameChannel", F("id", &RenameChannel::id),
                   F("name", &RenameChannel::name));
VORN_RECORD_FIELDS(DeleteChannel, "DeleteChannel", F("id", &DeleteChannel::id));
VORN_RECORD_FIELDS(ArchiveChannel, "ArchiveChannel", F("id", &ArchiveChannel::id),
                   F("archived", &ArchiveChannel::archived));
VORN_RECORD_FIELDS(MarkRead, "MarkRead", F("channel", &MarkRead::channel),
                   F("user", &MarkRead::user), F("count", &MarkRead::count));
VORN_RECORD_FIELDS(SetAgentWork, "SetAgentWork", F("channel", &SetAgentWork::channel),
                   F("msg", &SetAgentWork::msg), F("work", &SetAgentWork::work),
                   F("say", &SetAgentWork::say));
VORN_RECORD_FIELDS(JoinCall, "JoinCall", F("channel", &JoinCall::channel),
                   F("user", &JoinCall::user));
VORN_RECORD_FIELDS(LeaveCall, "LeaveCall", F("channel", &LeaveCall::channel),
                   F("user", &LeaveCall::user));
VORN_RECORD_FIELDS(SetCallState, "SetCallState", F("channel", &SetCallState::channel),
                   F("user", &SetCallState::user), F("talking", &SetCallState::talking),
                   F("muted", &SetCallState::muted), F("deafened", &SetCallState::deafened),
                   F("audio_only", &SetCallState::audio_only));
VORN_RECORD_FIELDS(SetScreenShare, "SetScreenShare", F("channel", &SetScreenShare::channel),
                   F("user", &SetScreenShare::user), F("sharing", &SetScreenShare::sharing));
VORN_RECORD_FIELDS(SetCallTicket, "SetCallTicket", F("channel", &SetCallTicket::channel),
                   F("user", &SetCallTicket::user), F("ticket", &SetCallTicket::ticket));

VORN_RECORD_FIELDS(OpenWorkspace, "OpenWorkspace", F("workspace", &OpenWorkspace::workspace));
VORN_RECORD_FIELDS(OpenChannel, "OpenChannel", F("workspace", &OpenChannel::workspace),
                   F("channel", &OpenChannel::channel));
VORN_RECORD_FIELDS(OpenCategory, "OpenCategory", F("workspace", &OpenCategory::workspace),
                   F("category", &OpenCategory::category));
// The message key is spelled "message" here, unlike the "msg" of the reaction and pin records.
VORN_RECORD_FIELDS(RevealMessage, "RevealMessage", F("workspace", &RevealMessage::workspace),
                   F("channel", &RevealMessage::channel), F("message", &RevealMessage::message),
                   F("parent", &RevealMessage::parent));
VORN_RECORD_FIELDS(OpenPerson, "OpenPerson", F("user", &OpenPerson::user));
VORN_RECORD_FIELDS(ImportAttachment, "ImportAttachment", F("channel", &ImportAttachment::channel),
                   F("path", &ImportAttachment::path));

// How an enum of records is tagged in JSON: by a member named after the variant
// (external), or by a member `key` inside the variant's own object (internal).
template <typename V>
struct Tagging {
  // The default is external tagging, so an enum of records needs a specialisation only to be
  // tagged from inside. Attachment, ChatAction and ChatOperation have none and use this.
  static constexpr bool internal = false;
  static constexpr std::string_view key = "";
};
template <>
struct Tagging<AgentWorkState> {
  static constexpr bool internal = true;
  static constexpr std::string_view key = "state";
};
template <>
struct Tagging<AgentStepOutcome> {
  // Internal tagging lets an outcome without fields still be an object, such as
  // {"outcome":"applied"}, which is the text a document's trace step holds.
  static constexpr bool internal = true;
  static constexpr std::string_view key = "outcome";
};

// These name the enum types themselves; the tags in the JSON come from the variants' own entries
// above.
template <typename V>
struct EnumName;
VORN_ENUM_NAME(Attachment, "Attachment");
VORN_ENUM_NAME(AgentWorkState, "AgentWorkState");
VORN_ENUM_NAME(AgentStepOutcome, "AgentStepOutcome");
VORN_ENUM_NAME(ChatAction, "ChatAction");
VORN_ENUM_NAME(ChatOperation, "ChatOperation");

// The string enums: each value is written as its name.
template <typename E>
struct Indexed;
// The macro is given names but no enumerators, so position alone ties them together: reordering
// the enum without reordering this list would change what is written. The spelling is for JSON
// only. In a document's channel map the word is "voice", and "Voice" there reads as a text
// channel.
VORN_INDEXED_NAMES(ChannelKind, "ChannelKind", "Text", "Voice");
VORN_INDEXED_NAMES(SpanUnit, "SpanUnit", "Chars", "Bytes");
VORN_INDEXED_NAMES(ReasoningRoute, "ReasoningRoute", "model", "floor");

// The chat types as record_codec.h writes and reads them. Every externally tagged
// variant carries fields, so a bare string never names one.
struct Schema : vorn_actions::fields::Schema<Fields, EnumName> {
  // Qualified with the namespace because the member alias has the same name as the template it
  // forwards to.
  template <typename V>
  using Tagging = detail::Tagging<V>;
  template <typename T>
  using Indexed = detail::Indexed<T>;
  // Matters when a variant is added: a record without fields in an externally tagged enum would
  // break the assumption stated above. Variants tagged from inside, such as WorkTaken, are not
  // affected.
  static constexpr bool bare_unit_variants = false;
};

}  // namespace chat::detail
