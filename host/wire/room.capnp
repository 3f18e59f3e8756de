# The room protocol: every message between a participant and the room broker.
#
# Framing: each message is one standard Cap'n Proto stream message (segment table, then
# segments) whose root is `Message`. A frame larger than 16 MiB is a protocol violation.
#
# Versioning: `Hello.protocolVersion` names the sender's version (now 1). New message
# kinds are added as new members of `Message`'s union; a receiver ignores a kind it does
# not know. New fields are only ever appended.
#
# Optional values are unions with a `none` member. Document bytes are opaque to the broker.
# JSON-carrying fields (`...Json`) hold UTF-8 JSON texts owned by the action host's formats.

@0xe94a424de857eba5;

using Cxx = import "/capnp/c++.capnp";
$Cxx.namespace("vorn_wire::schema");

# (app id, room id, optional record). Two absent records are equal.
struct Route {
  appId @0 :Text;
  roomId @1 :Text;      # canonical hyphenated UUID text
  record :union {
    none @2 :Void;
    some @3 :Text;
  }
}

# Where a document message goes: the whole room or the participants joined on one route.
struct Target {
  union {
    room @0 :Void;
    route @1 :Route;
  }
}

struct OptionalText {
  union {
    none @0 :Void;
    some @1 :Text;
  }
}

# ---- Session ---------------------------------------------------------------------------

struct Hello {
  protocolVersion @0 :UInt16;
  participantId @1 :Text;
  kind @2 :Text;                 # "agent", "app", "provider", ...
  route @3 :Route;
  signingIdentity @4 :OptionalText;
}

# Broker's answer to Hello.
struct Welcome {
  protocolVersion @0 :UInt16;
}

struct Join {
  route @0 :Route;
}

# ---- Documents -------------------------------------------------------------------------

# Participant -> broker.
struct DocumentSnapshot {
  target @0 :Target;
  bytes @1 :Data;                # a whole saved document
}

struct DocumentUpdate {
  target @0 :Target;
  bytes @1 :Data;                # changes since the sender's last save
}

# Broker -> participant. Snapshots arrive as `ownRoute`, updates as `otherRoute` with
# the route they were sent for.
struct DocumentMutation {
  kind @0 :MutationKind;
  route @1 :Route;
  bytes @2 :Data;
  sender @3 :Text;               # participant id of the sender
}

enum MutationKind {
  ownRoute @0;
  otherRoute @1;
}

# Broker -> participant: a peer asked for the document of (appId, record).
struct SnapshotRequest {
  appId @0 :Text;
  record @1 :OptionalText;
  requester @2 :Text;
}

# ---- Presence --------------------------------------------------------------------------

struct Presence {
  participantId @0 :Text;        # filled in by the broker on delivery
  location @1 :Location;
  state @2 :PresenceState;
}

struct Location {
  union {
    room @0 :Text;               # the room id
    paragraph :group {
      kind @1 :Text;             # "wp_block"
      id @2 :Text;
    }
    resource :group {
      appId @3 :Text;
      resourceId @4 :Text;
    }
  }
}

struct PresenceState {
  union {
    idle @0 :Void;
    caret @1 :UInt64;
    selection :group {
      from @2 :UInt64;
      to @3 :UInt64;
    }
    activity @4 :ActivityRecord;
  }
}

struct ActivityRecord {
  actionId @0 :Text;
  label @1 :Text;
  appLabel @2 :Text;
  resourceKind @3 :Text;
  state @4 :ActivityState;
  # Task-run activities only; empty otherwise.
  actionContextJson @5 :Text;
  agent @6 :Text;
  queries @7 :UInt64;
}

struct ActivityState {
  union {
    started @0 :Void;
    reporting :group {
      record @1 :Text;
      text @2 :Text;
    }
    finished @3 :Void;
    failed :group {
      code @4 :Text;
      text @5 :Text;
    }
    cancelled @6 :OptionalText;
  }
}

# ---- Published catalogue ---------------------------------------------------------------

# One action a provider publishes. `providerKey` is assigned by the broker (the provider's
# number in decimal); what a provider sends is ignored.
struct PublishedAction {
  providerKey @0 :Text;
  app @1 :Text;                  # the application's short name
  resourceId @2 :Text;
  actionKey @3 :Text;
  recordJson @4 :Text;           # the action host's survey record
}

# Provider -> broker: replaces everything this participant published before.
struct PublishActions {
  actions @0 :List(PublishedAction);
}

struct CatalogueRequest {
  seq @0 :UInt64;
  cursor @1 :OptionalText;
}

struct CatalogueAnswer {
  seq @0 :UInt64;
  union {
    page :group {
      actions @1 :List(PublishedAction);
      cursor @2 :OptionalText;
      lastPage @3 :Bool;
      restart @4 :Bool;          # the catalogue changed: discard earlier pages
    }
    refused @5 :Text;
  }
}

# ---- Invocations -----------------------------------------------------------------------

struct Confirmation {
  union {
    none @0 :Void;
    confirmed @1 :Void;
    phrase @2 :Text;
  }
}

# Requester -> broker -> provider.
struct InvocationRequest {
  invocationId @0 :Text;         # hyphenated UUID
  providerKey @1 :Text;
  resourceId @2 :Text;
  actionKey @3 :Text;
  argumentsJson @4 :Text;        # a JSON object
  actionContextJson @5 :OptionalText;
  confirmation @6 :Confirmation;
  requester @7 :Text;            # filled in by the broker on delivery
}

struct ActionOutput {
  resources @0 :List(Text);
  valueJson @1 :OptionalText;
}

struct InvocationState {
  union {
    queued @0 :Void;
    admitted @1 :Void;
    running @2 :RunningReport;
    completed @3 :ActionOutput;
    failed @4 :Text;
    cancelled @5 :OptionalText;
  }
}

struct RunningReport {
  report :union {
    none @0 :Void;
    some :group {
      record @1 :Text;
      text @2 :Text;
    }
  }
}

# Provider -> broker -> requester: the first answer and every later change of state.
struct InvocationAnswer {
  invocationId @0 :Text;
  union {
    state @1 :InvocationState;
    refused @2 :Text;            # the action host's error, as display text
  }
}

struct InvocationStatusQuery {
  invocationId @0 :Text;
}

# Broker -> requester, from the last state the broker saw.
struct InvocationStatus {
  invocationId @0 :Text;
  union {
    state @1 :InvocationState;
    unknown @2 :Void;
  }
}

# Requester -> broker -> provider; the broker confirms with InvocationCancelAnswer.
struct InvocationCancel {
  invocationId @0 :Text;
}

struct InvocationCancelAnswer {
  invocationId @0 :Text;
  forwarded @1 :Bool;            # false when the broker knows no running invocation
}

# ---- Task runs -------------------------------------------------------------------------

# Submitter -> broker.
struct TaskSubmission {
  agent @0 :Text;                # participant id of the addressed agent
  taskId @1 :Text;
  title @2 :Text;
  actionContextJson @3 :Text;
  modelPermitted @4 :Bool;
  # Set: the broker delivers these envelope fields to the agent as they are, minting
  # nothing (for testing the agent's refusals); the members above are then unused.
  rawEnvelope @5 :TaskEnvelope;
}

# Broker -> agent.
struct TaskEnvelope {
  taskId @0 :Text;
  title @1 :Text;
  lease @2 :Text;
  actionContextJson @3 :Text;
  runId @4 :UInt64;
  version @5 :UInt16;
  modelPermitted @6 :Bool;
}

# Agent -> broker -> submitter.
struct TaskStatus {
  runId @0 :UInt64;
  lease @1 :Text;
  union {
    accepted @2 :Void;
    progress @3 :Text;
    completed @4 :Text;
    failed @5 :Text;
    cancelled @6 :Text;
  }
}

struct TaskActionRequest {
  runId @0 :UInt64;
  lease @1 :Text;
  invocationId @2 :Text;
  seq @3 :UInt64;
  resourceId @4 :Text;
  actionKey @5 :Text;
  argumentsJson @6 :Text;
}

struct TaskActionAnswer {
  seq @0 :UInt64;
  runId @1 :UInt64;
  invocationId @2 :Text;
  union {
    admitted @3 :Void;
    notAdmitted @4 :Text;
    cancelled @5 :Void;
    brokerError @6 :Text;
  }
}

struct CancellationStatusQuery {
  runId @0 :UInt64;
  lease @1 :Text;
}

struct CancellationStatus {
  runId @0 :UInt64;
  union {
    cancelled @1 :Bool;
    error @2 :Text;
  }
}

# Submitter -> broker.
struct TaskCancel {
  runId @0 :UInt64;
}

# Broker -> participant: a message the broker did not pass on, and why (too large for
# the receivers to read, over a limit of the room). The participant stays connected.
struct Refusal {
  kind @0 :Text;                 # the refused message's kind, as in `Message`
  reason @1 :Text;
}

# ---- The envelope ----------------------------------------------------------------------

struct Message {
  union {
    hello @0 :Hello;
    welcome @1 :Welcome;
    join @2 :Join;
    documentRequest @3 :Void;
    documentSnapshot @4 :DocumentSnapshot;
    documentUpdate @5 :DocumentUpdate;
    documentMutation @6 :DocumentMutation;
    snapshotRequest @7 :SnapshotRequest;
    presence @8 :Presence;
    publishActions @9 :PublishActions;
    catalogueRequest @10 :CatalogueRequest;
    catalogueAnswer @11 :CatalogueAnswer;
    invocationRequest @12 :InvocationRequest;
    invocationAnswer @13 :InvocationAnswer;
    invocationStatusQuery @14 :InvocationStatusQuery;
    invocationStatus @15 :InvocationStatus;
    invocationCancel @16 :InvocationCancel;
    invocationCancelAnswer @17 :InvocationCancelAnswer;
    taskSubmission @18 :TaskSubmission;
    taskEnvelope @19 :TaskEnvelope;
    taskStatus @20 :TaskStatus;
    taskActionRequest @21 :TaskActionRequest;
    taskActionAnswer @22 :TaskActionAnswer;
    cancellationStatusQuery @23 :CancellationStatusQuery;
    cancellationStatus @24 :CancellationStatus;
    taskCancel @25 :TaskCancel;
    refusal @26 :Refusal;
  }
}
