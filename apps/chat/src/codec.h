// The JSON form of ChatAction, ChatOperation and the records the chat document
// stores as JSON text.
//
// Enums of records are tagged: ChatAction, ChatOperation and Attachment
// externally (an object with one member, the variant name, holding the fields:
// `{"SendMessage":{...}}`), AgentWorkState by a member "state" and
// AgentStepOutcome by a member "outcome" inside the variant's own object
// (`{"state":"waiting","app":"photos"}`). String enums: ChannelKind "Text" /
// "Voice", Span unit "Chars" / "Bytes", reasoning route "model" / "floor". Fields
// are written in declaration order, every one; an absent optional is written as
// null and may be omitted on input.
//
// Reading is strict: the text must be one JSON value; an unknown variant, a
// missing field or a repeated key fails the whole payload with the reader's
// sentence ("missing field `…`", "duplicate field `…`", "unknown variant `…`,
// expected …"). Members that name no field are ignored.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "apps/chat/src/action.h"
#include "host/actions/encoded.h"
#include "host/actions/json.h"
#include "host/common/error.h"

namespace chat {

vorn_actions::Json to_json(const ChatAction& action);
vorn_actions::Json to_json(const ChatOperation& operation);
vorn_actions::Json to_json(const Mention& mention);
vorn_actions::Json to_json(const Attachment& attachment);
vorn_actions::Json to_json(const ResourceRef& reference);
vorn_actions::Json to_json(const AgentWork& work);

// Compact payloads under kActionType / kOperationType. Texts decoded from JSON
// are valid UTF-8, so writing cannot fail; should it, the result is a rejection
// ("ChatAction is always serializable", "ChatOperation is always serializable").
vorn_actions::EncodedAction encode_chat_action(const ChatAction& action);
vorn_actions::EncodedAction encode_chat_operation(const ChatOperation& operation);

// The reader's message on failure, without the operation type.
vorn::Result<ChatAction> decode_chat_action(std::string_view payload);
vorn::Result<ChatOperation> decode_chat_operation(std::string_view payload);

// The JSON texts stored in the document. Invalid UTF-8 is written as U+FFFD.
std::string to_json_text(const StoredAgentTransition& transition);
std::string to_json_text(const std::optional<AgentReasoning>& reasoning);  // "null" for none
std::string to_json_text(const AgentStepOutcome& outcome);
std::string to_json_text(const AgentWork& work);
std::string to_json_text(const ResourceRef& reference);

vorn::Result<StoredAgentTransition> parse_transition(std::string_view text);
vorn::Result<std::optional<AgentReasoning>> parse_reasoning(std::string_view text);
vorn::Result<AgentStepOutcome> parse_step_outcome(std::string_view text);
vorn::Result<AgentWork> parse_agent_work(std::string_view text);
vorn::Result<ResourceRef> parse_resource_ref(std::string_view text);

}  // namespace chat
