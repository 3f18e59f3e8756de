/*
 * Answers two questions from the variant alternative a value holds: whether an invocation state is
 * final, and what a message's kind is called. The fields inside the alternative play no part. The
 * name table is indexed by position, so it and the Message variant must be changed together and in
 * the same order.
 */
#include "host/wire/messages.h"

namespace vorn_wire {

// Queued, admitted and running give false. A new alternative of InvocationState also counts as not
// terminal until it is listed here.
bool is_terminal(const InvocationState& state) {
  return std::holds_alternative<InvocationCompleted>(state) ||
         std::holds_alternative<InvocationFailed>(state) ||
         std::holds_alternative<InvocationCancelled>(state);
}

const char* kind_name(const Message& message) {
  static constexpr const char* kNames[] = {"hello",
                                           "welcome",
                                           "join",
                                           "documentRequest",
                                           "documentSnapshot",
                                           "documentUpdate",
                                           "documentMutation",
                                           "snapshotRequest",
                                           "presence",
                                           "publishActions",
                                           "catalogueRequest",
                                           "catalogueAnswer",
                                           "invocationRequest",
                                           "invocationAnswer",
                                           "invocationStatusQuery",
                                           "invocationStatus",
                                           "invocationCancel",
                                           "invocationCancelAnswer",
                                           "taskSubmission",
                                           "taskEnvelope",
                                           "taskStatus",
                                           "taskActionRequest",
                                           "taskActionAnswer",
                                           "cancellationStatusQuery",
                                           "cancellationStatus",
                                           "taskCancel",
                                           "refusal",
                                           "unknown"};
  // Catches a missing or extra name, but not two swapped ones. DocumentRequest, for example, is
  // alternative 3 and must find its name at kNames[3].
  static_assert(std::size(kNames) == std::variant_size_v<Message>);
  // The result points to a string literal, so it outlives the message.
  return kNames[message.index()];
}

}  // namespace vorn_wire
