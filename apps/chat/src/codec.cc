/*
 * Converts chat actions, operations and stored records to JSON text and back. Every function hands
 * over to one RecordCodec built on detail::Schema, so the shape of the JSON is defined there and a
 * new field or variant needs no change to these functions. Payloads to be sent go through
 * `encode`, which turns a JSON failure into a rejection; stored texts use the codec's to_text
 * instead.
 */
#include "apps/chat/src/codec.h"

#include "apps/chat/src/fields.h"
#include "host/actions/record_codec.h"

namespace chat {
namespace {

using vorn_actions::Json;
using Codec = vorn_actions::RecordCodec<detail::Schema>;

template <typename V>
vorn_actions::EncodedAction encode(std::string_view type, const V& value, std::string_view fault) {
  // dump() throws on a string that is not valid UTF-8. Catching it here keeps the exception from
  // the caller, who gets a rejection with `fault` as its message.
  try {
    return {std::string(type), Codec::to_json(value).dump()};
  } catch (const Json::exception&) {
    return vorn_actions::EncodedAction::invalid_arguments(std::string(fault));
  }
}

}  // namespace

Json to_json(const ChatAction& action) { return Codec::to_json(action); }
Json to_json(const ChatOperation& operation) { return Codec::to_json(operation); }
Json to_json(const Mention& mention) { return Codec::to_json(mention); }
Json to_json(const Attachment& attachment) { return Codec::to_json(attachment); }
Json to_json(const ResourceRef& reference) { return Codec::to_json(reference); }
Json to_json(const AgentWork& work) { return Codec::to_json(work); }

vorn_actions::EncodedAction encode_chat_action(const ChatAction& action) {
  return encode(kActionType, action, "ChatAction is always serializable");
}

vorn_actions::EncodedAction encode_chat_operation(const ChatOperation& operation) {
  return encode(kOperationType, operation, "ChatOperation is always serializable");
}

// The payload does not say whether it is an action or an operation, so the caller must choose the
// decoder by the type that came with it.
vorn::Result<ChatAction> decode_chat_action(std::string_view payload) {
  return Codec::parse<ChatAction>(payload);
}
vorn::Result<ChatOperation> decode_chat_operation(std::string_view payload) {
  return Codec::parse<ChatOperation>(payload);
}

// These texts are kept in the document and read back by the matching parse function below, so a
// change of format also affects records already stored.
std::string to_json_text(const StoredAgentTransition& transition) {
  return Codec::to_text(transition);
}
std::string to_json_text(const std::optional<AgentReasoning>& reasoning) {
  return Codec::to_text(reasoning);
}
std::string to_json_text(const AgentStepOutcome& outcome) { return Codec::to_text(outcome); }
std::string to_json_text(const AgentWork& work) { return Codec::to_text(work); }
std::string to_json_text(const ResourceRef& reference) { return Codec::to_text(reference); }

vorn::Result<StoredAgentTransition> parse_transition(std::string_view text) {
  return Codec::parse<StoredAgentTransition>(text);
}
// Two kinds of nothing are kept apart: a failed Result means the text could not be read, while a
// successful one without a value means that no reasoning was stored.
vorn::Result<std::optional<AgentReasoning>> parse_reasoning(std::string_view text) {
  return Codec::parse<std::optional<AgentReasoning>>(text);
}
vorn::Result<AgentStepOutcome> parse_step_outcome(std::string_view text) {
  return Codec::parse<AgentStepOutcome>(text);
}
vorn::Result<AgentWork> parse_agent_work(std::string_view text) {
  return Codec::parse<AgentWork>(text);
}
vorn::Result<ResourceRef> parse_resource_ref(std::string_view text) {
  return Codec::parse<ResourceRef>(text);
}

// The names come from the same schema as the JSON tags, so they match what is written in payloads.
std::string_view variant_name(const ChatAction& action) { return Codec::tag_of(action); }
std::string_view variant_name(const ChatOperation& operation) { return Codec::tag_of(operation); }
std::string_view state_word(const AgentWorkState& state) { return Codec::tag_of(state); }

}  // namespace chat
