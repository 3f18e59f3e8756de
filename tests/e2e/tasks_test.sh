#!/usr/bin/env bash
# Task runs end to end: vorn-room task submits tasks to vorn-broker's Task Center
# for a vorn-agent in --task-runs mode, which performs them through the actions
# vorn-room provide publishes (brokered_actions.json).
set -u
FAKE=${4:-}
ACTIONS=$(dirname "$0")/brokered_actions.json
ROOM=3c9d2e1f-6a4b-4c8d-9e0f-1a2b3c4d5e6f
. "$(dirname "$0")/lib.sh"
e2e_room_programs "$@"

# A short follow limit keeps the hanging case quick.
export VORN_AGENT_FOLLOW_MS=1500

start_broker "$BROKER"
"$ROOM_BIN" --endpoint "$SOCK" --workspace "$ROOM" --name Kitchen provide \
  --actions "$ACTIONS" >"$TMP/provider.out" 2>"$TMP/provider.err" &
e2e_track $!
wait_for "published the actions" "$TMP/provider.err" ||
  { echo "FAIL: the provider did not publish"; show provider "$TMP/provider.err"; exit 1; }
VORN_LOG=info "$AGENT" --workspace "$ROOM" --endpoint "$SOCK" --task-runs --no-model \
  >"$TMP/agent.out" 2>"$TMP/agent.err" &
AGENT_PID=$!
e2e_track "$AGENT_PID"
wait_for "waiting for broker-addressed task runs" "$TMP/agent.out" ||
  wait_for "waiting for broker-addressed task runs" "$TMP/agent.err" ||
  { echo "FAIL: the agent did not start"; show agent "$TMP/agent.err"; exit 1; }

# task NAME EXPECTED_EXIT ARGS...: submits a task and checks how the submitter exits.
task() {
  local name=$1 expected=$2
  shift 2
  timeout 30 "$ROOM_BIN" --endpoint "$SOCK" --workspace "$ROOM" --name Alice task \
    --agent "${TASK_AGENT:-Claude}" "$@" >"$TMP/$name.out" 2>"$TMP/$name.err"
  local status=$?
  [[ $status == "$expected" ]] ||
    { fail "$name: exited with $status, not $expected"; show out "$TMP/$name.out"; show err "$TMP/$name.err"; }
}
# statuses NAME: "status: text" per line.
statuses() { jq -r '.status + (if .text == "" then "" else ": " + .text end)' "$TMP/$1.out"; }
expect_statuses() {
  local got
  got=$(statuses "$1")
  [[ $got == "$2" ]] || { fail "$1: statuses"; echo "$got" | show got /dev/stdin; }
}
expect_last() {
  local got
  got=$(statuses "$1" | tail -1)
  [[ $got == "$2" ]] || fail "$1: last status \"$got\", not \"$2\""
}

# 1. A rules-only task that completes one brokered action.
task brew 0 --title "Brew the coffee"
expect_statuses brew "accepted
progress: Reviewing the permission-filtered action catalogue
progress: Running 1/1 · Brew coffee
completed: Completed 1 broker-approved action(s)"
grep -q '"action_key":"brew"' "$TMP/provider.out" || fail "brew: the provider saw no invocation"

# 2. Envelopes the agent refuses, with their messages; the agent survives each.
task whitespace 1 --title "   "
expect_last whitespace "failed: The task envelope has an invalid id, title, or lease"
task long_title 1 --title "$(head -c 4097 /dev/zero | tr '\0' a)"
expect_last long_title "failed: The task envelope has an invalid id, title, or lease"
task bad_context 1 --title "Brew the coffee" --context '{not json'
expect_last bad_context "failed: The task has an invalid action context"
task unbound 1 --title "Brew the coffee" \
  --context '{"app":{"id":"a","label":"A"},"resource":{"id":"r","kind":"task","label":"x"},"action_label":"Task","group":{"id":"other","label":"Brew the coffee","kind":"task"},"purpose":"Brew the coffee","facets":[]}'
expect_last unbound "failed: The task action context does not bind this task title and id"

V="The task envelope has an unsupported version or empty run id"
F="The task envelope has an invalid id, title, or lease"
raw_case() { # NAME JSON MESSAGE
  task "$1" 1 --title "Brew the coffee" --raw-envelope "$2"
  expect_statuses "$1" "failed: $3"
}
raw_case version2 '{"version": 2}' "$V"
raw_case run0 '{"run_id": 0}' "$V"
raw_case long_id "{\"task_id\": \"$(head -c 257 /dev/zero | tr '\0' t)\"}" "$F"
raw_case empty_lease '{"lease": ""}' "$F"
raw_case long_lease "{\"lease\": \"$(head -c 129 /dev/zero | tr '\0' f)\"}" "$F"
raw_case raw_context '{"action_context": "[1, 2"}' "The task has an invalid action context"

# 3. Failures of the action or of planning end only the run.
task grind 1 --title "Grind the beans"
expect_last grind "failed: the grinder is jammed"
task boil 1 --title "Boil the kettle"
expect_last boil "failed: Task action did not reach a terminal state before its deadline"
task song 1 --title "Sing a song"
statuses song | tail -1 | grep -q "^failed: Rules-only planner could not choose an action: " ||
  fail "song: $(statuses song | tail -1)"

# 4. Cancellation from the submitter while the action runs.
task cancel 3 --title "Boil the kettle" --cancel-after-ms 300
expect_last cancel "cancelled: Cancelled while an action was running"

kill -0 "$AGENT_PID" 2>/dev/null || { fail "the agent exited"; show agent "$TMP/agent.err"; }

# 5. A model-permitted task planned by a scripted model into two actions.
if [[ -n $FAKE ]]; then
  KEY=sk-e2e-task-5a1c
  cat >"$TMP/two.json" <<'JSON'
[ {"body": {"content": [{"type": "tool_use", "id": "call_1", "name": "list_operations",
                         "input": {}}], "stop_reason": "tool_use"}},
  {"expect_results_for": ["call_1"],
   "body": {"content": [{"type": "tool_use", "id": "call_2", "name": "plan",
      "input": {"steps": [{"operation": "{{enum:brew}}", "arguments": {}},
                          {"operation": "{{enum:toast}}", "arguments": {}}],
                "why": "breakfast"}}], "stop_reason": "tool_use"}},
  {"body": {"content": [{"type": "tool_use", "id": "call_3", "name": "list_operations",
                         "input": {}}], "stop_reason": "tool_use"}},
  {"expect_results_for": ["call_3"],
   "body": {"content": [{"type": "tool_use", "id": "call_4", "name": "plan",
      "input": {"steps": [{"operation": "kitchen.machine:1#brew", "arguments": {}}],
                "why": "the local form"}}], "stop_reason": "tool_use"}} ]
JSON
  start_provider "$TMP/two.json"
  VORN_PROVIDERS=$TMP/providers.json E2E_MODEL_KEY=$KEY VORN_LOG=info "$AGENT" --name Planner \
    --workspace "$ROOM" --endpoint "$SOCK" --task-runs >"$TMP/planner.out" 2>"$TMP/planner.err" &
  e2e_track $!
  wait_for "waiting for broker-addressed task runs" "$TMP/planner.out" ||
    { fail "the model agent did not start"; show agent "$TMP/planner.err"; }
  TASK_AGENT=Planner task two 0 --title "Make breakfast" --model-permitted
  expect_statuses two "accepted
progress: Reviewing the permission-filtered action catalogue
progress: Running 1/2 · Brew coffee
progress: Running 2/2 · Toast bread
completed: Completed 2 broker-approved action(s)"

  # The model can reach nothing but the broker-published actions: an operation named in
  # the local form is none of those its listings returned, so its plan is dropped and the
  # keyword rules plan the task instead.
  TASK_AGENT=Planner task local 0 --title "Brew the coffee" --model-permitted
  grep -q 'model unavailable; using rules-only task planning reason=the call failed: named "kitchen.machine:1#brew", which no listing' \
    "$TMP/planner.out" || { fail "local: the model's plan was not refused"; show planner "$TMP/planner.out"; }
fi
finish
