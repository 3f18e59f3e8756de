// The contract of an exported action: what the survey reports about how it may be
// performed (permission, risk, confirmation, retry, reversibility, execution,
// result, availability), and the contract value an application attaches to an
// action with ActionSpec::with_contract.
//
// These are plain values. How a spec's markers become a survey record's contract
// fields is the table in survey.h. name() gives a variant's name ("AtMostOnce");
// debug() gives the form of a variant that carries data, as listings show it:
//   Phrase { phrase: "delete everything" }   Background { cancellable: true }
//   Resource { resource: "vorn.content" }
//
// How an action's markers (spec.h) become the contract fields of its survey
// record. The first matching row gives the base; the later rows then adjust it:
//
//   marker                       permission  risk         retry                  reversible
//   execution                      result no contract (document edit)  Write       Low AtMostOnce
//   true        Immediate                      None contract kPresentation       Read        None
//   Idempotent             true        Immediate                      None contract kLocalJob Read
//   Low          RetryWithInvocationId  false       Background{cancellable: true}  Job contract
//   kLocalOperation     Read        Low          AtMostOnce             false       Immediate None
//   then: writes_shared_state    Write       -            -                      -           - -
//   then: a facet "privacy-sensitive", "sensitive-path" or "biometric"
//                                -           Sensitive    -                      -           - -
//   then: destructive()          >= Write    Destructive  AtMostOnce             false       - -
//   then: execution(e)           -           -            -                      -           e -
//   then: returns(r)             -           -            -                      -           - r
//
// The confirmation policy is not derived: it is the ActionSpec's own (None unless
// with_confirmation gave one), so a destructive action is reported with policy
// None unless its application asks for more. Because every field follows from
// the markers alone, every action built for one operation gets the same contract.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn_actions {

enum class Permission { kNone, kRead, kComment, kWrite, kInvite, kAdmin };
enum class Risk { kNone, kLow, kDestructive, kPrivileged, kSensitive };
enum class Retry { kIdempotent, kRetryWithInvocationId, kAtMostOnce };

struct Confirmation {
  enum class Kind { kNone, kConfirm, kPhrase };
  Kind kind = Kind::kNone;
  std::string phrase;  // only for kPhrase: the exact words to repeat

  static Confirmation none() { return {}; }
  static Confirmation confirm() { return {Kind::kConfirm, {}}; }
  static Confirmation exact_phrase(std::string phrase) {
    return {Kind::kPhrase, std::move(phrase)};
  }
  friend bool operator==(const Confirmation&, const Confirmation&) = default;
};

struct Execution {
  enum class Kind { kImmediate, kBackground };
  Kind kind = Kind::kImmediate;
  bool cancellable = false;  // only for kBackground

  static Execution immediate() { return {}; }
  static Execution background(bool cancellable) { return {Kind::kBackground, cancellable}; }
  friend bool operator==(const Execution&, const Execution&) = default;
};

// What a completed invocation produces (the survey's `result`).
struct ActionResult {
  enum class Kind { kNone, kResource, kJob };
  Kind kind = Kind::kNone;
  std::string resource_kind;  // only for kResource, e.g. "vorn.content"

  static ActionResult none() { return {}; }
  static ActionResult resource(std::string kind) { return {Kind::kResource, std::move(kind)}; }
  static ActionResult job() { return {Kind::kJob, {}}; }
  friend bool operator==(const ActionResult&, const ActionResult&) = default;
};

struct Availability {
  bool available = true;
  std::string reason;  // a code such as "local_vision_unavailable"; only when unavailable
  std::string detail;  // the human-readable reason

  static Availability yes() { return {}; }
  static Availability unavailable(std::string reason, std::string detail) {
    return {false, std::move(reason), std::move(detail)};
  }
  friend bool operator==(const Availability&, const Availability&) = default;
};

// The contract an application gives an action that is not a plain document edit.
// `effect` says what kind of work it is; `writes_shared_state` marks operations
// that change the shared document although they run on the device (imports,
// shared analysis, saving); `facets` are the application's own words for the
// operation ("device-local", "privacy-sensitive", ...), kept in order.
struct ActionContract {
  enum class Effect {
    kPresentation,   // navigation, views, panels: changes nothing
    kLocalJob,       // bounded background work on the device (local analysis)
    kLocalOperation  // any other device-local operation (files, clipboard, settings)
  };
  Effect effect = Effect::kPresentation;
  bool writes_shared_state = false;
  std::vector<std::string> facets;

  friend bool operator==(const ActionContract&, const ActionContract&) = default;
};

// The contract fields of the table above.
struct ContractFields {
  Permission permission = Permission::kWrite;
  Risk risk = Risk::kLow;
  Retry retry = Retry::kAtMostOnce;
  bool reversible = true;
  Execution execution;
  ActionResult result;
  friend bool operator==(const ContractFields&, const ContractFields&) = default;
};

ContractFields derive_contract_fields(bool destructive,
                                      const std::optional<ActionContract>& contract,
                                      const std::optional<Execution>& execution,
                                      const std::optional<ActionResult>& returns);

std::string_view name(Permission value);
std::string_view name(Risk value);
std::string_view name(Retry value);
std::string_view name(Confirmation::Kind value);
std::string_view name(Execution::Kind value);
std::string_view name(ActionResult::Kind value);

std::string debug(const Confirmation& value);
std::string debug(const Execution& value);
std::string debug(const ActionResult& value);

}  // namespace vorn_actions
