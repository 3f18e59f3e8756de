// The room protocol's messages as plain values, one struct per kind of room.capnp.
//
// These are what the broker and the collaboration client work with; only codec.cc sees
// Cap'n Proto. Field meanings are documented in room.capnp. Optional values are
// std::optional; "absent record" and "no cursor" are std::nullopt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vorn_wire {

// The default in Hello and Welcome; a value for another version has to set the field itself.
inline constexpr uint16_t kProtocolVersion = 1;

using Bytes = std::vector<uint8_t>;

// (app id, room id, optional record). Two absent records are equal; absent != present.
struct Route {
  std::string app_id;
  std::string room_id;
  // An empty string counts as a present record, so it makes a different route from std::nullopt.
  std::optional<std::string> record;
  friend bool operator==(const Route&, const Route&) = default;
};

// ---- Session

struct Hello {
  uint16_t protocol_version = kProtocolVersion;
  std::string participant_id;
  std::string kind;
  Route route;
  // std::nullopt and an empty string are different values here, and compare unequal.
  std::optional<std::string> signing_identity;
  friend bool operator==(const Hello&, const Hello&) = default;
};

struct Welcome {
  uint16_t protocol_version = kProtocolVersion;
  friend bool operator==(const Welcome&, const Welcome&) = default;
};

// Names a route but no participant, so the receiver has to know the sender from outside this
// message.
struct Join {
  Route route;
  friend bool operator==(const Join&, const Join&) = default;
};

// ---- Documents

struct DocumentRequest {
  // With no fields any two are equal. The operator is still needed: std::variant can be compared
  // only when each of its alternatives can.
  friend bool operator==(const DocumentRequest&, const DocumentRequest&) = default;
};

// `target` empty: the whole room; otherwise the participants joined on that route.
struct DocumentSnapshot {
  std::optional<Route> target;
  // Opaque at this level: equality compares the bytes and not the document they stand for.
  Bytes bytes;
  friend bool operator==(const DocumentSnapshot&, const DocumentSnapshot&) = default;
};

// Has the same members as DocumentSnapshot; only the alternative held in Message tells the two
// apart.
struct DocumentUpdate {
  std::optional<Route> target;
  Bytes bytes;
  friend bool operator==(const DocumentUpdate&, const DocumentUpdate&) = default;
};

enum class MutationKind { kOwnRoute, kOtherRoute };

// `route` is a plain member and so exists for both kinds. Left alone it is two empty strings and
// no record, which is still a valid Route value.
struct DocumentMutation {
  MutationKind kind = MutationKind::kOwnRoute;
  Route route;
  Bytes bytes;
  std::string sender;
  friend bool operator==(const DocumentMutation&, const DocumentMutation&) = default;
};

// Gives the app and the record but no room id, so building a Route from it needs the room from
// elsewhere.
struct SnapshotRequest {
  std::string app_id;
  std::optional<std::string> record;
  std::string requester;
  friend bool operator==(const SnapshotRequest&, const SnapshotRequest&) = default;
};

// ---- Presence

struct RoomLocation {
  // RoomLocation comes first in Location, so a default Location is a room with an empty id.
  std::string room_id;
  friend bool operator==(const RoomLocation&, const RoomLocation&) = default;
};
struct ParagraphLocation {
  // A string and not an enum, so other kinds fit without a change to this type.
  std::string kind = "wp_block";
  std::string id;
  friend bool operator==(const ParagraphLocation&, const ParagraphLocation&) = default;
};
struct ResourceLocation {
  std::string app_id;
  std::string resource_id;
  friend bool operator==(const ResourceLocation&, const ResourceLocation&) = default;
};
using Location = std::variant<RoomLocation, ParagraphLocation, ResourceLocation>;

// First in ActivityState, so a default ActivityRecord is in the started state.
struct ActivityStarted {
  friend bool operator==(const ActivityStarted&, const ActivityStarted&) = default;
};
struct ActivityReporting {
  std::string record;
  std::string text;
  friend bool operator==(const ActivityReporting&, const ActivityReporting&) = default;
};
struct ActivityFinished {
  friend bool operator==(const ActivityFinished&, const ActivityFinished&) = default;
};
struct ActivityFailed {
  std::string code;
  std::string text;
  friend bool operator==(const ActivityFailed&, const ActivityFailed&) = default;
};
// Unlike a failure, which has a code and a text, a cancellation may come with no text at all.
struct ActivityCancelled {
  std::optional<std::string> text;
  friend bool operator==(const ActivityCancelled&, const ActivityCancelled&) = default;
};
using ActivityState = std::variant<ActivityStarted, ActivityReporting, ActivityFinished,
                                   ActivityFailed, ActivityCancelled>;

// An alternative of PresenceState beside Caret and Selection, so one Presence carries either an
// activity or a cursor position, not both.
struct ActivityRecord {
  std::string action_id;
  std::string label;
  std::string app_label;
  std::string resource_kind;
  ActivityState state;
  // Task-run activities only.
  std::string action_context_json;
  std::string agent;
  // Not optional, so 0 can mean no queries or an activity that is not a task run.
  uint64_t queries = 0;
  friend bool operator==(const ActivityRecord&, const ActivityRecord&) = default;
};

// First in PresenceState, which makes it the state of a default Presence.
struct Idle {
  friend bool operator==(const Idle&, const Idle&) = default;
};
struct Caret {
  uint64_t offset = 0;
  friend bool operator==(const Caret&, const Caret&) = default;
};
// The type does not enforce from <= to. An empty selection such as {5, 5} is not equal to a Caret
// at 5, because they are different alternatives.
struct Selection {
  uint64_t from = 0;
  uint64_t to = 0;
  friend bool operator==(const Selection&, const Selection&) = default;
};
using PresenceState = std::variant<Idle, Caret, Selection, ActivityRecord>;

// `participant_id` is set by the broker on delivery; a sender's value is ignored.
struct Presence {
  std::string participant_id;
  Location location;
  PresenceState state;
  friend bool operator==(const Presence&, const Presence&) = default;
};

// ---- Published catalogue

struct PublishedAction {
  std::string provider_key;
  std::string app;
  std::string resource_id;
  std::string action_key;
  // JSON kept as text, so equality is by character: {"a":1} and {"a": 1} count as different
  // actions.
  std::string record_json;
  friend bool operator==(const PublishedAction&, const PublishedAction&) = default;
};

struct PublishActions {
  std::vector<PublishedAction> actions;
  friend bool operator==(const PublishActions&, const PublishActions&) = default;
};

struct CatalogueRequest {
  uint64_t seq = 0;
  std::optional<std::string> cursor;
  friend bool operator==(const CatalogueRequest&, const CatalogueRequest&) = default;
};

// The defaults describe a catalogue that fits in one page. A sender with more to come must set
// last_page to false as well as the cursor, since nothing here ties the two together.
struct CataloguePage {
  std::vector<PublishedAction> actions;
  std::optional<std::string> cursor;
  bool last_page = true;
  bool restart = false;
  friend bool operator==(const CataloguePage&, const CataloguePage&) = default;
};
struct CatalogueRefusal {
  std::string error;
  friend bool operator==(const CatalogueRefusal&, const CatalogueRefusal&) = default;
};

// `seq` sits outside the variant, so a refusal carries it just as a page does and can be matched
// to a CatalogueRequest. A default answer is an empty last page, not a refusal.
struct CatalogueAnswer {
  uint64_t seq = 0;
  std::variant<CataloguePage, CatalogueRefusal> answer;
  friend bool operator==(const CatalogueAnswer&, const CatalogueAnswer&) = default;
};

// ---- Invocations

struct Confirmation {
  enum class Kind { kNone, kConfirmed, kPhrase };
  Kind kind = Kind::kNone;
  // Takes part in equality for every kind, so leave it empty for the others: two kConfirmed values
  // with different phrases compare unequal.
  std::string phrase;  // kPhrase only
  friend bool operator==(const Confirmation&, const Confirmation&) = default;
};

struct InvocationRequest {
  // The answer, status and cancel messages name an invocation by this id alone, so it has to
  // single out one invocation.
  std::string invocation_id;
  std::string provider_key;
  std::string resource_id;
  std::string action_key;
  std::string arguments_json;
  std::optional<std::string> action_context_json;
  Confirmation confirmation;
  std::string requester;  // set by the broker on delivery
  friend bool operator==(const InvocationRequest&, const InvocationRequest&) = default;
};

struct ActionOutput {
  std::vector<std::string> resources;
  // std::nullopt means no value; a JSON null would be the text "null".
  std::optional<std::string> value_json;
  friend bool operator==(const ActionOutput&, const ActionOutput&) = default;
};

// First in InvocationState, so a state that is never assigned reads as queued.
struct InvocationQueued {
  friend bool operator==(const InvocationQueued&, const InvocationQueued&) = default;
};
struct InvocationAdmitted {
  friend bool operator==(const InvocationAdmitted&, const InvocationAdmitted&) = default;
};
struct InvocationReport {
  std::string record;
  std::string text;
  friend bool operator==(const InvocationReport&, const InvocationReport&) = default;
};
struct InvocationRunning {
  // Holds one report at most, so a receiver that wants earlier ones must keep them itself.
  std::optional<InvocationReport> report;
  friend bool operator==(const InvocationRunning&, const InvocationRunning&) = default;
};
struct InvocationCompleted {
  ActionOutput output;
  friend bool operator==(const InvocationCompleted&, const InvocationCompleted&) = default;
};
struct InvocationFailed {
  std::string reason;
  friend bool operator==(const InvocationFailed&, const InvocationFailed&) = default;
};
struct InvocationCancelled {
  std::optional<std::string> reason;
  friend bool operator==(const InvocationCancelled&, const InvocationCancelled&) = default;
};
using InvocationState = std::variant<InvocationQueued, InvocationAdmitted, InvocationRunning,
                                     InvocationCompleted, InvocationFailed, InvocationCancelled>;

// Completed, failed and cancelled are terminal.
bool is_terminal(const InvocationState& state);

// Not part of InvocationState, so is_terminal cannot be asked about a refusal.
struct InvocationRefusal {
  std::string error;
  friend bool operator==(const InvocationRefusal&, const InvocationRefusal&) = default;
};

// See which alternative is held before using the state. A default answer holds a queued state,
// because both nested variants start with their first alternative.
struct InvocationAnswer {
  std::string invocation_id;
  std::variant<InvocationState, InvocationRefusal> answer;
  friend bool operator==(const InvocationAnswer&, const InvocationAnswer&) = default;
};

struct InvocationStatusQuery {
  std::string invocation_id;
  friend bool operator==(const InvocationStatusQuery&, const InvocationStatusQuery&) = default;
};

// `state` empty: the broker never saw that invocation.
struct InvocationStatus {
  std::string invocation_id;
  std::optional<InvocationState> state;
  friend bool operator==(const InvocationStatus&, const InvocationStatus&) = default;
};

struct InvocationCancel {
  std::string invocation_id;
  friend bool operator==(const InvocationCancel&, const InvocationCancel&) = default;
};

// Has a flag but no state, so it does not tell whether the invocation has ended; InvocationStatus
// and InvocationAnswer can carry that.
struct InvocationCancelAnswer {
  std::string invocation_id;
  bool forwarded = false;
  friend bool operator==(const InvocationCancelAnswer&, const InvocationCancelAnswer&) = default;
};

// ---- Task runs

struct TaskEnvelope {
  std::string task_id;
  std::string title;
  // Travels with run_id in TaskStatus, TaskActionRequest and CancellationStatusQuery too, while
  // TaskCancel and the answers give run_id alone.
  std::string lease;
  std::string action_context_json;
  uint64_t run_id = 0;
  // A number of its own: raising kProtocolVersion does not change it.
  uint16_t version = 1;
  // False by default, so permission must be given explicitly.
  bool model_permitted = false;
  friend bool operator==(const TaskEnvelope&, const TaskEnvelope&) = default;
};
// Has no run id or lease of its own; those are in TaskEnvelope. It is declared after TaskEnvelope
// because std::optional needs the complete type.
struct TaskSubmission {
  std::string agent;
  std::string task_id;
  std::string title;
  std::string action_context_json;
  bool model_permitted = false;
  // Delivered as is instead of a minted envelope (tests of the agent's refusals).
  std::optional<TaskEnvelope> raw_envelope;
  friend bool operator==(const TaskSubmission&, const TaskSubmission&) = default;
};

enum class TaskStatusKind { kAccepted, kProgress, kCompleted, kFailed, kCancelled };

struct TaskStatus {
  uint64_t run_id = 0;
  std::string lease;
  TaskStatusKind kind = TaskStatusKind::kAccepted;
  std::string text;  // empty for kAccepted
  friend bool operator==(const TaskStatus&, const TaskStatus&) = default;
};

struct TaskActionRequest {
  uint64_t run_id = 0;
  std::string lease;
  std::string invocation_id;
  uint64_t seq = 0;
  std::string resource_id;
  std::string action_key;
  std::string arguments_json;
  friend bool operator==(const TaskActionRequest&, const TaskActionRequest&) = default;
};

enum class TaskActionOutcome { kAdmitted, kNotAdmitted, kCancelled, kBrokerError };

struct TaskActionAnswer {
  uint64_t seq = 0;
  uint64_t run_id = 0;
  std::string invocation_id;
  // The default is the positive outcome, so an answer that turns a request down must set this and
  // not just `text`.
  TaskActionOutcome outcome = TaskActionOutcome::kAdmitted;
  std::string text;  // the reason (kNotAdmitted) or the error (kBrokerError)
  friend bool operator==(const TaskActionAnswer&, const TaskActionAnswer&) = default;
};

struct CancellationStatusQuery {
  uint64_t run_id = 0;
  std::string lease;
  friend bool operator==(const CancellationStatusQuery&, const CancellationStatusQuery&) = default;
};

// `error` set: the broker could not answer for this run; `cancelled` is then false.
struct CancellationStatus {
  uint64_t run_id = 0;
  // Check `error` first: false means "not cancelled" only when no error is set.
  bool cancelled = false;
  std::optional<std::string> error;
  friend bool operator==(const CancellationStatus&, const CancellationStatus&) = default;
};

struct TaskCancel {
  uint64_t run_id = 0;
  friend bool operator==(const TaskCancel&, const TaskCancel&) = default;
};

// Broker -> participant: a message the broker did not pass on, and why.
struct Refusal {
  std::string kind;  // kind_name() of the refused message
  std::string reason;
  friend bool operator==(const Refusal&, const Refusal&) = default;
};

// A kind this build does not know (sent by a newer peer); receivers ignore it.
struct UnknownMessage {
  // kind_name gives "unknown" whatever this holds, so only this number tells two unknown kinds
  // apart.
  uint16_t kind = 0;
  friend bool operator==(const UnknownMessage&, const UnknownMessage&) = default;
};

using Message =
    std::variant<Hello, Welcome, Join, DocumentRequest, DocumentSnapshot, DocumentUpdate,
                 DocumentMutation, SnapshotRequest, Presence, PublishActions, CatalogueRequest,
                 CatalogueAnswer, InvocationRequest, InvocationAnswer, InvocationStatusQuery,
                 InvocationStatus, InvocationCancel, InvocationCancelAnswer, TaskSubmission,
                 TaskEnvelope, TaskStatus, TaskActionRequest, TaskActionAnswer,
                 CancellationStatusQuery, CancellationStatus, TaskCancel, Refusal, UnknownMessage>;

// The message kind's name as in the schema ("documentUpdate"), for logs.
const char* kind_name(const Message& message);

}  // namespace vorn_wire
