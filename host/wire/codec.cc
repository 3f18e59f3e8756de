/*
 * Translates between the Message variant and its Cap'n Proto form on the wire. encode builds a
 * message in memory, lets the put overloads fill it from the root down and flattens it to bytes;
 * decode lays a reader over the words of a frame and lets the get overloads copy the values out
 * into plain structs. The two families mirror each other type by type, so a new field or message
 * kind needs a change in both. Problems found while reading are raised as kj exceptions, which
 * decode turns into a vorn::Error.
 */
#include "host/wire/codec.h"

#include <capnp/message.h>
#include <capnp/serialize.h>
#include <kj/debug.h>
#include <kj/exception.h>

#include <cstring>
#include <type_traits>

#include "host/wire/room.capnp.h"

namespace vorn_wire {
namespace {

namespace s = schema;

// Only a view of `value`; the setter it is passed to copies the characters into the message. A
// Text::Reader expects a NUL just past the given size, which std::string guarantees.
capnp::Text::Reader text(const std::string& value) {
  return capnp::Text::Reader(value.data(), value.size());
}
// A view like text, but Data needs no terminator, so any byte vector will do.
capnp::Data::Reader data(const Bytes& value) {
  return capnp::Data::Reader(value.data(), value.size());
}
// Copies by length, not up to the first NUL, so a text with embedded NUL bytes keeps its full
// size.
std::string str(capnp::Text::Reader value) { return std::string(value.begin(), value.size()); }

// Serves both the TaskEnvelope message and the optional envelope inside a TaskSubmission, so the
// two stay alike. get_envelope is the counterpart.
void set_envelope(s::TaskEnvelope::Builder b, const TaskEnvelope& v) {
  b.setTaskId(text(v.task_id));
  b.setTitle(text(v.title));
  b.setLease(text(v.lease));
  b.setActionContextJson(text(v.action_context_json));
  b.setRunId(v.run_id);
  b.setVersion(v.version);
  b.setModelPermitted(v.model_permitted);
}

// The braces fill the struct by position, so this order must follow its members. The first four
// are all strings, and swapping two of them would still compile.
TaskEnvelope get_envelope(s::TaskEnvelope::Reader r) {
  return TaskEnvelope{
      str(r.getTaskId()), str(r.getTitle()), str(r.getLease()),    str(r.getActionContextJson()),
      r.getRunId(),       r.getVersion(),    r.getModelPermitted()};
}
// Copies the blob, so the result may outlive the frame it was read from.
Bytes bytes(capnp::Data::Reader value) { return Bytes(value.begin(), value.end()); }

// ---- writers

void put(s::OptionalText::Builder b, const std::optional<std::string>& v) {
  // An absent value and an empty string are different union members, so nullopt and "" stay
  // distinct after a round trip.
  if (v) {
    b.setSome(text(*v));
  } else {
    b.setNone();
  }
}

// The record is a union nested in Route itself rather than an OptionalText, so the optional is
// written out here; getRecord reaches the nested group without an init call.
void put(s::Route::Builder b, const Route& v) {
  b.setAppId(text(v.app_id));
  b.setRoomId(text(v.room_id));
  if (v.record) {
    b.getRecord().setSome(text(*v.record));
  } else {
    b.getRecord().setNone();
  }
}

// No route stands for the room as a whole: nullopt is written as the `room` member, and the
// matching get turns that back into nullopt.
void put(s::Target::Builder b, const std::optional<Route>& v) {
  if (v) {
    put(b.initRoute(), *v);
  } else {
    b.setRoom();
  }
}

void put(s::PublishedAction::Builder b, const PublishedAction& v) {
  b.setProviderKey(text(v.provider_key));
  b.setApp(text(v.app));
  b.setResourceId(text(v.resource_id));
  b.setActionKey(text(v.action_key));
  b.setRecordJson(text(v.record_json));
}

// The caller must have initialised the list with v.size() elements, because a Cap'n Proto list has
// a fixed length and this only fills its slots.
void put(capnp::List<s::PublishedAction>::Builder list, const std::vector<PublishedAction>& v) {
  for (size_t i = 0; i < v.size(); ++i) put(list[static_cast<unsigned>(i)], v[i]);
}

// The last else takes whatever alternative is left, which is the one get answers as
// ResourceLocation. An alternative added to the variant also lands there, and compiles only if it
// has the same two members, so give it a branch of its own.
void put(s::Location::Builder b, const Location& v) {
  std::visit(
      [&](const auto& loc) {
        using T = std::decay_t<decltype(loc)>;
        if constexpr (std::is_same_v<T, RoomLocation>) {
          b.setRoom(text(loc.room_id));
        } else if constexpr (std::is_same_v<T, ParagraphLocation>) {
          auto p = b.initParagraph();
          p.setKind(text(loc.kind));
          p.setId(text(loc.id));
        } else {
          auto r = b.initResource();
          r.setAppId(text(loc.app_id));
          r.setResourceId(text(loc.resource_id));
        }
      },
      v);
}

// Started and finished are nothing but a tag. The else branch is the cancelled state, whose text
// may be absent and therefore goes through the OptionalText writer, while reporting and failed
// always send theirs.
void put(s::ActivityState::Builder b, const ActivityState& v) {
  std::visit(
      [&](const auto& st) {
        using T = std::decay_t<decltype(st)>;
        if constexpr (std::is_same_v<T, ActivityStarted>) {
          b.setStarted();
        } else if constexpr (std::is_same_v<T, ActivityReporting>) {
          auto r = b.initReporting();
          r.setRecord(text(st.record));
          r.setText(text(st.text));
        } else if constexpr (std::is_same_v<T, ActivityFinished>) {
          b.setFinished();
        } else if constexpr (std::is_same_v<T, ActivityFailed>) {
          auto f = b.initFailed();
          f.setCode(text(st.code));
          f.setText(text(st.text));
        } else {
          put(b.initCancelled(), st.text);
        }
      },
      v);
}

void put(s::ActivityRecord::Builder b, const ActivityRecord& v) {
  b.setActionId(text(v.action_id));
  b.setLabel(text(v.label));
  b.setAppLabel(text(v.app_label));
  b.setResourceKind(text(v.resource_kind));
  put(b.initState(), v.state);
  b.setActionContextJson(text(v.action_context_json));
  b.setAgent(text(v.agent));
  b.setQueries(v.queries);
}

void put(s::PresenceState::Builder b, const PresenceState& v) {
  std::visit(
      [&](const auto& st) {
        using T = std::decay_t<decltype(st)>;
        if constexpr (std::is_same_v<T, Idle>) {
          b.setIdle();
        } else if constexpr (std::is_same_v<T, Caret>) {
          b.setCaret(st.offset);
        } else if constexpr (std::is_same_v<T, Selection>) {
          auto sel = b.initSelection();
          sel.setFrom(st.from);
          sel.setTo(st.to);
        } else {
          // What is left is an ActivityRecord itself, not a wrapper around one, so this call picks
          // the ActivityRecord overload.
          put(b.initActivity(), st);
        }
      },
      v);
}

void put(s::ActionOutput::Builder b, const ActionOutput& v) {
  // The length is fixed here, before the first element is set. Cap'n Proto counts list elements in
  // unsigned, hence the casts.
  auto list = b.initResources(static_cast<unsigned>(v.resources.size()));
  for (size_t i = 0; i < v.resources.size(); ++i) {
    list.set(static_cast<unsigned>(i), text(v.resources[i]));
  }
  put(b.initValueJson(), v.value_json);
}

void put(s::InvocationState::Builder b, const InvocationState& v) {
  std::visit(
      [&](const auto& st) {
        using T = std::decay_t<decltype(st)>;
        if constexpr (std::is_same_v<T, InvocationQueued>) {
          b.setQueued();
        } else if constexpr (std::is_same_v<T, InvocationAdmitted>) {
          b.setAdmitted();
        } else if constexpr (std::is_same_v<T, InvocationRunning>) {
          // initRunning selects the member; the report is a group inside it, so getReport reaches
          // it without an init of its own. A run that has reported nothing is written as none.
          auto report = b.initRunning().getReport();
          if (st.report) {
            auto some = report.initSome();
            some.setRecord(text(st.report->record));
            some.setText(text(st.report->text));
          } else {
            report.setNone();
          }
        } else if constexpr (std::is_same_v<T, InvocationCompleted>) {
          put(b.initCompleted(), st.output);
        } else if constexpr (std::is_same_v<T, InvocationFailed>) {
          // The reason of a failure is plain text, since there always is one; a cancellation may
          // come without, so the branch below wraps it as an OptionalText.
          b.setFailed(text(st.reason));
        } else {
          put(b.initCancelled(), st.reason);
        }
      },
      v);
}

// Writes only the union part of a TaskStatus; run id and lease are left to the caller. Accepted
// has no text on the wire, so an accepted status holding the text "x" reads back with an empty
// one. Having no default in the switch lets a compiler warn when a kind is added without a case.
s::TaskStatus::Builder put_status_kind(s::TaskStatus::Builder b, const TaskStatus& v) {
  switch (v.kind) {
    case TaskStatusKind::kAccepted:
      b.setAccepted();
      break;
    case TaskStatusKind::kProgress:
      b.setProgress(text(v.text));
      break;
    case TaskStatusKind::kCompleted:
      b.setCompleted(text(v.text));
      break;
    case TaskStatusKind::kFailed:
      b.setFailed(text(v.text));
      break;
    case TaskStatusKind::kCancelled:
      b.setCancelled(text(v.text));
      break;
  }
  return b;
}

// Writes the message as one member of the root union: each branch selects its member with an init
// or set call and then fills it, the branch being chosen at compile time for each alternative. The
// put overloads it uses must stay declared above it, because a call that depends on a template
// parameter finds functions of an unnamed namespace only if they were declared before the
// template.
void put(s::Message::Builder m, const Message& message) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Hello>) {
          auto b = m.initHello();
          b.setProtocolVersion(v.protocol_version);
          b.setParticipantId(text(v.participant_id));
          b.setKind(text(v.kind));
          put(b.initRoute(), v.route);
          put(b.initSigningIdentity(), v.signing_identity);
        } else if constexpr (std::is_same_v<T, Welcome>) {
          m.initWelcome().setProtocolVersion(v.protocol_version);
        } else if constexpr (std::is_same_v<T, Join>) {
          put(m.initJoin().initRoute(), v.route);
        } else if constexpr (std::is_same_v<T, DocumentRequest>) {
          // This request has no fields, so setting the tag is the whole message.
          m.setDocumentRequest();
        } else if constexpr (std::is_same_v<T, DocumentSnapshot>) {
          auto b = m.initDocumentSnapshot();
          put(b.initTarget(), v.target);
          b.setBytes(data(v.bytes));
        } else if constexpr (std::is_same_v<T, DocumentUpdate>) {
          // Has the same fields as a snapshot; only the union tag tells the receiver which of the
          // two it got.
          auto b = m.initDocumentUpdate();
          put(b.initTarget(), v.target);
          b.setBytes(data(v.bytes));
        } else if constexpr (std::is_same_v<T, DocumentMutation>) {
          auto b = m.initDocumentMutation();
          b.setKind(v.kind == MutationKind::kOwnRoute ? s::MutationKind::OWN_ROUTE
                                                      : s::MutationKind::OTHER_ROUTE);
          put(b.initRoute(), v.route);
          b.setBytes(data(v.bytes));
          b.setSender(text(v.sender));
        } else if constexpr (std::is_same_v<T, SnapshotRequest>) {
          auto b = m.initSnapshotRequest();
          b.setAppId(text(v.app_id));
          put(b.initRecord(), v.record);
          b.setRequester(text(v.requester));
        } else if constexpr (std::is_same_v<T, Presence>) {
          auto b = m.initPresence();
          b.setParticipantId(text(v.participant_id));
          put(b.initLocation(), v.location);
          put(b.initState(), v.state);
        } else if constexpr (std::is_same_v<T, PublishActions>) {
          // Nothing checks the length on this side, but get refuses a list longer than
          // kMaxListElements and with it the whole message, so callers have to split larger sets.
          put(m.initPublishActions().initActions(static_cast<unsigned>(v.actions.size())),
              v.actions);
        } else if constexpr (std::is_same_v<T, CatalogueRequest>) {
          auto b = m.initCatalogueRequest();
          b.setSeq(v.seq);
          put(b.initCursor(), v.cursor);
        } else if constexpr (std::is_same_v<T, CatalogueAnswer>) {
          auto b = m.initCatalogueAnswer();
          b.setSeq(v.seq);
          // A page or a refusal: the std::get in the else branch relies on these being the only
          // two alternatives and would throw std::bad_variant_access for a third.
          if (auto* page = std::get_if<CataloguePage>(&v.answer)) {
            auto p = b.initPage();
            put(p.initActions(static_cast<unsigned>(page->actions.size())), page->actions);
            put(p.initCursor(), page->cursor);
            p.setLastPage(page->last_page);
            p.setRestart(page->restart);
          } else {
            b.setRefused(text(std::get<CatalogueRefusal>(v.answer).error));
          }
        } else if constexpr (std::is_same_v<T, InvocationRequest>) {
          auto b = m.initInvocationRequest();
          b.setInvocationId(text(v.invocation_id));
          b.setProviderKey(text(v.provider_key));
          b.setResourceId(text(v.resource_id));
          b.setActionKey(text(v.action_key));
          b.setArgumentsJson(text(v.arguments_json));
          put(b.initActionContextJson(), v.action_context_json);
          auto c = b.initConfirmation();
          // The phrase is sent for kPhrase alone; one left in the struct beside another kind is
          // dropped here and does not reach the receiver.
          switch (v.confirmation.kind) {
            case Confirmation::Kind::kNone:
              c.setNone();
              break;
            case Confirmation::Kind::kConfirmed:
              c.setConfirmed();
              break;
            case Confirmation::Kind::kPhrase:
              c.setPhrase(text(v.confirmation.phrase));
              break;
          }
          b.setRequester(text(v.requester));
        } else if constexpr (std::is_same_v<T, InvocationAnswer>) {
          auto b = m.initInvocationAnswer();
          b.setInvocationId(text(v.invocation_id));
          // As with the catalogue answer, the else branch counts on a refusal being the only other
          // alternative.
          if (auto* state = std::get_if<InvocationState>(&v.answer)) {
            put(b.initState(), *state);
          } else {
            b.setRefused(text(std::get<InvocationRefusal>(v.answer).error));
          }
        } else if constexpr (std::is_same_v<T, InvocationStatusQuery>) {
          m.initInvocationStatusQuery().setInvocationId(text(v.invocation_id));
        } else if constexpr (std::is_same_v<T, InvocationStatus>) {
          auto b = m.initInvocationStatus();
          b.setInvocationId(text(v.invocation_id));
          // A missing state is written as the `unknown` member rather than as some default state,
          // so the asker can tell it from an invocation that is merely queued.
          if (v.state) {
            put(b.initState(), *v.state);
          } else {
            b.setUnknown();
          }
        } else if constexpr (std::is_same_v<T, InvocationCancel>) {
          m.initInvocationCancel().setInvocationId(text(v.invocation_id));
        } else if constexpr (std::is_same_v<T, InvocationCancelAnswer>) {
          auto b = m.initInvocationCancelAnswer();
          b.setInvocationId(text(v.invocation_id));
          b.setForwarded(v.forwarded);
        } else if constexpr (std::is_same_v<T, TaskSubmission>) {
          auto b = m.initTaskSubmission();
          b.setAgent(text(v.agent));
          b.setTaskId(text(v.task_id));
          b.setTitle(text(v.title));
          b.setActionContextJson(text(v.action_context_json));
          b.setModelPermitted(v.model_permitted);
          // Initialised only when present. Otherwise the pointer stays null, and that is what the
          // reader tests; an envelope whose fields are all empty still counts as present, since
          // init makes the pointer non-null.
          if (v.raw_envelope) set_envelope(b.initRawEnvelope(), *v.raw_envelope);
        } else if constexpr (std::is_same_v<T, TaskEnvelope>) {
          set_envelope(m.initTaskEnvelope(), v);
        } else if constexpr (std::is_same_v<T, TaskStatus>) {
          auto b = m.initTaskStatus();
          b.setRunId(v.run_id);
          b.setLease(text(v.lease));
          // Run id and lease lie outside the union and were written above for whichever kind it
          // is; this adds the one member that fits the kind.
          put_status_kind(b, v);
        } else if constexpr (std::is_same_v<T, TaskActionRequest>) {
          auto b = m.initTaskActionRequest();
          b.setRunId(v.run_id);
          b.setLease(text(v.lease));
          b.setInvocationId(text(v.invocation_id));
          b.setSeq(v.seq);
          b.setResourceId(text(v.resource_id));
          b.setActionKey(text(v.action_key));
          b.setArgumentsJson(text(v.arguments_json));
        } else if constexpr (std::is_same_v<T, TaskActionAnswer>) {
          auto b = m.initTaskActionAnswer();
          b.setSeq(v.seq);
          b.setRunId(v.run_id);
          b.setInvocationId(text(v.invocation_id));
          // Admitted and cancelled have no text on the wire, so v.text is sent only for the other
          // two outcomes.
          switch (v.outcome) {
            case TaskActionOutcome::kAdmitted:
              b.setAdmitted();
              break;
            case TaskActionOutcome::kNotAdmitted:
              b.setNotAdmitted(text(v.text));
              break;
            case TaskActionOutcome::kCancelled:
              b.setCancelled();
              break;
            case TaskActionOutcome::kBrokerError:
              b.setBrokerError(text(v.text));
              break;
          }
        } else if constexpr (std::is_same_v<T, CancellationStatusQuery>) {
          auto b = m.initCancellationStatusQuery();
          b.setRunId(v.run_id);
          b.setLease(text(v.lease));
        } else if constexpr (std::is_same_v<T, CancellationStatus>) {
          auto b = m.initCancellationStatus();
          b.setRunId(v.run_id);
          // The wire holds either an error or the flag, not both. With an error set, v.cancelled
          // is not sent and reads back as false.
          if (v.error) {
            b.setError(text(*v.error));
          } else {
            b.setCancelled(v.cancelled);
          }
        } else if constexpr (std::is_same_v<T, TaskCancel>) {
          m.initTaskCancel().setRunId(v.run_id);
        } else if constexpr (std::is_same_v<T, Refusal>) {
          auto b = m.initRefusal();
          b.setKind(text(v.kind));
          b.setReason(text(v.reason));
        } else if constexpr (std::is_same_v<T, UnknownMessage>) {
          // An unknown kind cannot be re-encoded; a welcome is ignored by every peer.
          m.initWelcome().setProtocolVersion(kProtocolVersion);
        } else {
          // Reached only by an alternative of Message that has no branch above. The condition
          // names T so that it is evaluated per instantiation; a plain false could be rejected
          // even when no type gets here.
          static_assert(!std::is_same_v<T, T>, "every message kind needs a writer");
        }
      },
      message);
}

// ---- readers

std::optional<std::string> get(s::OptionalText::Reader r) {
  // Whatever is not `some` reads as nullopt, which includes a member that only a newer schema
  // knows.
  if (r.which() == s::OptionalText::SOME) return str(r.getSome());
  return std::nullopt;
}

Route get(s::Route::Reader r) {
  Route v{str(r.getAppId()), str(r.getRoomId()), std::nullopt};
  if (r.getRecord().which() == s::Route::Record::SOME) v.record = str(r.getRecord().getSome());
  return v;
}

std::optional<Route> get(s::Target::Reader r) {
  if (r.which() == s::Target::ROUTE) return get(r.getRoute());
  return std::nullopt;
}

// Filled by position from five strings, so a wrong order here would compile and mix up the fields
// without any error.
PublishedAction get(s::PublishedAction::Reader r) {
  return {str(r.getProviderKey()), str(r.getApp()), str(r.getResourceId()), str(r.getActionKey()),
          str(r.getRecordJson())};
}

// Lists are checked before they are copied: a frame of empty elements costs the sender
// a few bytes per element and the receiver hundreds.
template <typename List>
void check_length(const List& list) {
  // A list of exactly kMaxListElements passes. Beyond that KJ_REQUIRE throws a kj::Exception
  // carrying both numbers, which ends the whole decode rather than just shortening the list.
  KJ_REQUIRE(list.size() <= kMaxListElements, "list longer than the limit", list.size(),
             kMaxListElements);
}

std::vector<PublishedAction> get(capnp::List<s::PublishedAction>::Reader list) {
  // Must come before reserve, because the size is taken from the frame and would otherwise decide
  // the allocation unchecked.
  check_length(list);
  std::vector<PublishedAction> out;
  out.reserve(list.size());
  for (auto item : list) out.push_back(get(item));
  return out;
}

Location get(s::Location::Reader r) {
  switch (r.which()) {
    case s::Location::PARAGRAPH:
      return ParagraphLocation{str(r.getParagraph().getKind()), str(r.getParagraph().getId())};
    case s::Location::RESOURCE:
      return ResourceLocation{str(r.getResource().getAppId()),
                              str(r.getResource().getResourceId())};
    case s::Location::ROOM:
    default:
      return RoomLocation{str(r.getRoom())};
  }
}

ActivityState get(s::ActivityState::Reader r) {
  switch (r.which()) {
    case s::ActivityState::REPORTING:
      return ActivityReporting{str(r.getReporting().getRecord()), str(r.getReporting().getText())};
    case s::ActivityState::FINISHED:
      return ActivityFinished{};
    case s::ActivityState::FAILED:
      return ActivityFailed{str(r.getFailed().getCode()), str(r.getFailed().getText())};
    case s::ActivityState::CANCELLED:
      return ActivityCancelled{get(r.getCancelled())};
    // A state that only a newer schema has falls to the default and reads as started, so one
    // unfamiliar tag does not refuse the message around it.
    case s::ActivityState::STARTED:
    default:
      return ActivityStarted{};
  }
}

ActivityRecord get(s::ActivityRecord::Reader r) {
  return {str(r.getActionId()),     str(r.getLabel()), str(r.getAppLabel()),
          str(r.getResourceKind()), get(r.getState()), str(r.getActionContextJson()),
          str(r.getAgent()),        r.getQueries()};
}

PresenceState get(s::PresenceState::Reader r) {
  switch (r.which()) {
    case s::PresenceState::CARET:
      return Caret{r.getCaret()};
    case s::PresenceState::SELECTION:
      return Selection{r.getSelection().getFrom(), r.getSelection().getTo()};
    case s::PresenceState::ACTIVITY:
      // The returned record converts directly to the PresenceState variant, in which it is an
      // alternative of its own.
      return get(r.getActivity());
    // An unfamiliar presence tag also ends up here and shows the participant as idle.
    case s::PresenceState::IDLE:
    default:
      return Idle{};
  }
}

ActionOutput get(s::ActionOutput::Reader r) {
  ActionOutput v;
  // This bounds the number of strings; how much text they can add up to is bounded by the
  // traversal limit that decode sets.
  check_length(r.getResources());
  for (auto item : r.getResources()) v.resources.push_back(str(item));
  v.value_json = get(r.getValueJson());
  return v;
}

InvocationState get(s::InvocationState::Reader r) {
  switch (r.which()) {
    case s::InvocationState::ADMITTED:
      return InvocationAdmitted{};
    case s::InvocationState::RUNNING: {
      auto report = r.getRunning().getReport();
      InvocationRunning v;
      // Without a report v.report stays nullopt, which keeps "no report" apart from a report with
      // empty texts.
      if (report.which() == s::RunningReport::Report::SOME) {
        v.report =
            InvocationReport{str(report.getSome().getRecord()), str(report.getSome().getText())};
      }
      return v;
    }
    case s::InvocationState::COMPLETED:
      return InvocationCompleted{get(r.getCompleted())};
    case s::InvocationState::FAILED:
      return InvocationFailed{str(r.getFailed())};
    case s::InvocationState::CANCELLED:
      return InvocationCancelled{get(r.getCancelled())};
    case s::InvocationState::QUEUED:
    default:
      return InvocationQueued{};
  }
}

TaskStatus get(s::TaskStatus::Reader r) {
  // Begins as accepted with an empty text, and the cases below overwrite both. An accepted status
  // has no case of its own: it takes the default and keeps these values.
  TaskStatus v{r.getRunId(), str(r.getLease()), TaskStatusKind::kAccepted, {}};
  switch (r.which()) {
    case s::TaskStatus::PROGRESS:
      v.kind = TaskStatusKind::kProgress;
      v.text = str(r.getProgress());
      break;
    case s::TaskStatus::COMPLETED:
      v.kind = TaskStatusKind::kCompleted;
      v.text = str(r.getCompleted());
      break;
    case s::TaskStatus::FAILED:
      v.kind = TaskStatusKind::kFailed;
      v.text = str(r.getFailed());
      break;
    case s::TaskStatus::CANCELLED:
      v.kind = TaskStatusKind::kCancelled;
      v.text = str(r.getCancelled());
      break;
    default:
      break;
  }
  return v;
}

TaskActionAnswer get(s::TaskActionAnswer::Reader r) {
  // Begins as admitted with an empty text. The cancelled case changes only the outcome, because
  // the wire has no text for it.
  TaskActionAnswer v{
      r.getSeq(), r.getRunId(), str(r.getInvocationId()), TaskActionOutcome::kAdmitted, {}};
  switch (r.which()) {
    case s::TaskActionAnswer::NOT_ADMITTED:
      v.outcome = TaskActionOutcome::kNotAdmitted;
      v.text = str(r.getNotAdmitted());
      break;
    case s::TaskActionAnswer::CANCELLED:
      v.outcome = TaskActionOutcome::kCancelled;
      break;
    case s::TaskActionAnswer::BROKER_ERROR:
      v.outcome = TaskActionOutcome::kBrokerError;
      v.text = str(r.getBrokerError());
      break;
    default:
      break;
  }
  return v;
}

// Reads the tag of the root union and builds the matching alternative, in place for most kinds and
// through a get overload of their own for task statuses and action answers. The switch has no
// default on purpose of flow: a tag without a case drops out of it and reaches the last return.
Message get(s::Message::Reader m) {
  switch (m.which()) {
    case s::Message::HELLO: {
      auto r = m.getHello();
      return Hello{r.getProtocolVersion(), str(r.getParticipantId()), str(r.getKind()),
                   get(r.getRoute()), get(r.getSigningIdentity())};
    }
    case s::Message::WELCOME:
      return Welcome{m.getWelcome().getProtocolVersion()};
    case s::Message::JOIN:
      return Join{get(m.getJoin().getRoute())};
    case s::Message::DOCUMENT_REQUEST:
      return DocumentRequest{};
    case s::Message::DOCUMENT_SNAPSHOT: {
      auto r = m.getDocumentSnapshot();
      return DocumentSnapshot{get(r.getTarget()), bytes(r.getBytes())};
    }
    case s::Message::DOCUMENT_UPDATE: {
      auto r = m.getDocumentUpdate();
      return DocumentUpdate{get(r.getTarget()), bytes(r.getBytes())};
    }
    case s::Message::DOCUMENT_MUTATION: {
      auto r = m.getDocumentMutation();
      // Only the other-route value is tested, so an enumerant this schema does not know reads as
      // the own route.
      const auto kind = r.getKind() == s::MutationKind::OTHER_ROUTE ? MutationKind::kOtherRoute
                                                                    : MutationKind::kOwnRoute;
      return DocumentMutation{kind, get(r.getRoute()), bytes(r.getBytes()), str(r.getSender())};
    }
    case s::Message::SNAPSHOT_REQUEST: {
      auto r = m.getSnapshotRequest();
      return SnapshotRequest{str(r.getAppId()), get(r.getRecord()), str(r.getRequester())};
    }
    case s::Message::PRESENCE: {
      auto r = m.getPresence();
      return Presence{str(r.getParticipantId()), get(r.getLocation()), get(r.getState())};
    }
    case s::Message::PUBLISH_ACTIONS:
      return PublishActions{get(m.getPublishActions().getActions())};
    case s::Message::CATALOGUE_REQUEST: {
      auto r = m.getCatalogueRequest();
      return CatalogueRequest{r.getSeq(), get(r.getCursor())};
    }
    case s::Message::CATALOGUE_ANSWER: {
      auto r = m.getCatalogueAnswer();
      // The tag decides which getter may be called: getPage belongs to the other member, so a
      // refusal has to return before it.
      if (r.which() == s::CatalogueAnswer::REFUSED) {
        return CatalogueAnswer{r.getSeq(), CatalogueRefusal{str(r.getRefused())}};
      }
      auto p = r.getPage();
      return CatalogueAnswer{r.getSeq(), CataloguePage{get(p.getActions()), get(p.getCursor()),
                                                       p.getLastPage(), p.getRestart()}};
    }
    case s::Message::INVOCATION_REQUEST: {
      auto r = m.getInvocationRequest();
      // A frame that says none matches neither test below and leaves the struct at its defaults.
      // The phrase is filled only together with its kind, as in the writer.
      Confirmation confirmation;
      auto c = r.getConfirmation();
      if (c.which() == s::Confirmation::CONFIRMED) {
        confirmation.kind = Confirmation::Kind::kConfirmed;
      } else if (c.which() == s::Confirmation::PHRASE) {
        confirmation = {Confirmation::Kind::kPhrase, str(c.getPhrase())};
      }
      return InvocationRequest{str(r.getInvocationId()),
                               str(r.getProviderKey()),
                               str(r.getResourceId()),
                               str(r.getActionKey()),
                               str(r.getArgumentsJson()),
                               get(r.getActionContextJson()),
                               confirmation,
                               str(r.getRequester())};
    }
    case s::Message::INVOCATION_ANSWER: {
      auto r = m.getInvocationAnswer();
      // The refusal is again taken first, since getState is valid only for the other member.
      if (r.which() == s::InvocationAnswer::REFUSED) {
        return InvocationAnswer{str(r.getInvocationId()), InvocationRefusal{str(r.getRefused())}};
      }
      return InvocationAnswer{str(r.getInvocationId()), get(r.getState())};
    }
    case s::Message::INVOCATION_STATUS_QUERY:
      return InvocationStatusQuery{str(m.getInvocationStatusQuery().getInvocationId())};
    case s::Message::INVOCATION_STATUS: {
      auto r = m.getInvocationStatus();
      InvocationStatus v{str(r.getInvocationId()), std::nullopt};
      // With the tag at `unknown`, v.state stays nullopt; the invocation id is filled either way,
      // so the answer can still be matched to its query.
      if (r.which() == s::InvocationStatus::STATE) v.state = get(r.getState());
      return v;
    }
    case s::Message::INVOCATION_CANCEL:
      return InvocationCancel{str(m.getInvocationCancel().getInvocationId())};
    case s::Message::INVOCATION_CANCEL_ANSWER: {
      auto r = m.getInvocationCancelAnswer();
      return InvocationCancelAnswer{str(r.getInvocationId()), r.getForwarded()};
    }
    case s::Message::TASK_SUBMISSION: {
      auto r = m.getTaskSubmission();
      std::optional<TaskEnvelope> raw;
      // The presence test is needed because getRawEnvelope on a null pointer does not fail but
      // answers an envelope of default values, which would pass for a real one.
      if (r.hasRawEnvelope()) raw = get_envelope(r.getRawEnvelope());
      return TaskSubmission{str(r.getAgent()),     str(r.getTaskId()),
                            str(r.getTitle()),     str(r.getActionContextJson()),
                            r.getModelPermitted(), std::move(raw)};
    }
    case s::Message::TASK_ENVELOPE: {
      return get_envelope(m.getTaskEnvelope());
    }
    case s::Message::TASK_STATUS:
      return get(m.getTaskStatus());
    case s::Message::TASK_ACTION_REQUEST: {
      auto r = m.getTaskActionRequest();
      // By position again, with seq in fourth place between the invocation id and the resource id,
      // although the writer sets the fields by name.
      return TaskActionRequest{
          r.getRunId(),           str(r.getLease()),     str(r.getInvocationId()), r.getSeq(),
          str(r.getResourceId()), str(r.getActionKey()), str(r.getArgumentsJson())};
    }
    case s::Message::TASK_ACTION_ANSWER:
      return get(m.getTaskActionAnswer());
    case s::Message::CANCELLATION_STATUS_QUERY: {
      auto r = m.getCancellationStatusQuery();
      return CancellationStatusQuery{r.getRunId(), str(r.getLease())};
    }
    case s::Message::CANCELLATION_STATUS: {
      auto r = m.getCancellationStatus();
      // The error has to be looked at first, as getCancelled may be called only when the flag is
      // the member in use.
      if (r.which() == s::CancellationStatus::ERROR) {
        return CancellationStatus{r.getRunId(), false, str(r.getError())};
      }
      return CancellationStatus{r.getRunId(), r.getCancelled(), std::nullopt};
    }
    case s::Message::TASK_CANCEL:
      return TaskCancel{m.getTaskCancel().getRunId()};
    case s::Message::REFUSAL:
      return Refusal{str(m.getRefusal().getKind()), str(m.getRefusal().getReason())};
  }
  // Reached by a kind that has no case here, such as one added by a newer peer. It is not an
  // error: the raw tag is kept, so the caller can see which kind came and carry on with the next
  // message.
  return UnknownMessage{static_cast<uint16_t>(m.which())};
}

}  // namespace

// The bytes are the standard Cap'n Proto stream form, a segment table followed by the segments.
// Both parts fill whole words, so the size is a multiple of 8. No length for the whole frame is
// put in front.
Bytes encode(const Message& message) {
  capnp::MallocMessageBuilder builder;
  put(builder.initRoot<s::Message>(), message);
  auto words = capnp::messageToFlatArray(builder);
  auto chars = words.asBytes();
  // The flat array lives only until the return, so its bytes are copied into the result.
  return Bytes(chars.begin(), chars.end());
}

// Answers an error instead of throwing for a frame that Cap'n Proto or check_length rejects. The
// readers look straight into frame.words, but get copies the values out before the return, so the
// message does not depend on the frame afterwards.
vorn::Result<Message> decode(const Frame& frame) {
  try {
    // The element count is passed on as the word count, so each element of frame.words has to be
    // one 8-byte word, aligned as such.
    kj::ArrayPtr<const capnp::word> words(reinterpret_cast<const capnp::word*>(frame.words.data()),
                                          frame.words.size());
    capnp::ReaderOptions options;
    // Cap'n Proto charges the words of an object each time a pointer to it is followed. Some
    // readers above call the same getter twice, and the factor of 4 leaves room for that, while
    // pointers that lead to the same data over and over run into the limit. A frame of 100 words
    // may be charged 464; the 64 keeps very small frames from being cut short.
    options.traversalLimitInWords = frame.words.size() * 4 + 64;
    capnp::FlatArrayMessageReader reader(words, options);
    return get(reader.getRoot<s::Message>());
  } catch (const kj::Exception& e) {
    // Bad pointers, an exhausted traversal limit and overlong lists all arrive here as
    // kj::Exception. Other exceptions, such as std::bad_alloc from copying, are not caught and
    // pass to the caller.
    return vorn::Error("malformed room message: " + std::string(e.getDescription().cStr()));
  }
}

}  // namespace vorn_wire
