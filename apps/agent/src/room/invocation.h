// Talking to the room's action host about one brokered invocation: sending the
// request, awaiting its answer, querying its state.
//
// Every wait is an await_message (await_message.h): the replicas stay current and
// other events keep their place. A failure to take events or to apply a mutation is
// an error; what the action host answers (or does not) is a value.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <variant>

#include "apps/agent/src/room/link.h"
#include "apps/agent/src/room/replicas.h"
#include "host/common/error.h"
#include "host/wire/messages.h"

namespace vorn_agent {

// No answer carrying the invocation id arrived within the limit.
struct NoAnswer {};

// The first answer to an invocation request: its state, or the host's refusal.
using InvocationReply =
    std::variant<NoAnswer, vorn_wire::InvocationState, vorn_wire::InvocationRefusal>;

// Sends `request` to the room and waits up to `limit` for the answer that carries
// its invocation id.
vorn::Result<InvocationReply> request_invocation(RoomLink& link, Replicas& replicas,
                                                 vorn_wire::InvocationRequest request,
                                                 std::chrono::milliseconds limit);

// A status query that got no usable answer; `text` is "the action host did not
// answer" or "the action host no longer knows that invocation".
struct StatusQueryFailed {
  std::string text;
};
using StatusQueryResult = std::variant<vorn_wire::InvocationState, StatusQueryFailed>;

// Asks the action host for the state of `invocation_id` and waits up to `limit`.
vorn::Result<StatusQueryResult> query_invocation_status(RoomLink& link, Replicas& replicas,
                                                        const std::string& invocation_id,
                                                        std::chrono::milliseconds limit);

// The debug form of an action output for the log:
// ActionOutput { value: Some(<json>), resources: ["a", "b"] }.
std::string debug_form(const vorn_wire::ActionOutput& output);

}  // namespace vorn_agent
