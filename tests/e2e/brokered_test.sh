#!/usr/bin/env bash
# Brokered operations end to end: vorn-room provide publishes scripted actions
# (brokered_actions.json) through vorn-broker, vorn-room host holds a document with
# an instruction that the agent's keyword planner maps onto one of them, and
# vorn-agent invokes it through the room and writes the outcome into the document.
set -u
ACTIONS=$(dirname "$0")/brokered_actions.json
ROOM=7b1e4c2a-5d3f-4e8a-9b6c-1a2d3e4f5a6b
. "$(dirname "$0")/lib.sh"
e2e_room_programs "$@"

# The provider's line for the invocation of ACTION_KEY, or nothing.
invocation_of() { jq -c "select(.action_key == \"$1\")" "$TMP/provider.out" 2>/dev/null | tail -1; }

# A short follow limit keeps the hanging case quick.
export VORN_AGENT_FOLLOW_MS=1500

start_broker "$BROKER"

# The table document is saved first, so that the provider can publish the same
# resource id as the word processor's own add-row action on its table.
owners_table "$TMP/table.md" "Claude: add a row to the table"
"$ROOM_BIN" --endpoint "$SOCK" --workspace "$ROOM" --name Host --record file:table-base host \
  --markdown "$TMP/table.md" --exit-after-idle-ms 100 --save "$TMP/table-base.doc" \
  >/dev/null 2>&1 || fail "saving the table document"
TABLE=$("$ROOM_BIN" dump --json "$TMP/table-base.doc" |
  jq -r '[.blocks[] | select(.kind == "cell") | .attrs.table][0] // empty')
[[ -n $TABLE ]] || { echo "FAIL: no table in the saved document"; exit 1; }
jq --arg id "word-processor.table:$TABLE" '.actions += [{"record": (.actions[0].record +
    {resource_id: $id, action_key: "append-row", resource_kind: "word_processor.table",
     resource_label: "Table", action_label: "Add row"}), outcome: "complete"}]' \
  "$ACTIONS" >"$TMP/actions.json"

"$ROOM_BIN" --endpoint "$SOCK" --workspace "$ROOM" --name Kitchen provide \
  --actions "$TMP/actions.json" >"$TMP/provider.out" 2>"$TMP/provider.err" &
e2e_track $!
wait_for "published the actions" "$TMP/provider.err" ||
  { echo "FAIL: the provider did not publish"; show provider "$TMP/provider.err"; exit 1; }

# run_case NAME HOST_IDLE_MS HOST_SOURCE...: hosts a document on the route
# file:NAME, runs vorn-agent --once on it and dumps what the host saved.
run_case() {
  local name=$1 idle=$2
  shift 2
  "$ROOM_BIN" --endpoint "$SOCK" --workspace "$ROOM" --name Host --record "file:$name" host "$@" \
    --exit-after-idle-ms "$idle" --save "$TMP/$name.doc" --markdown-out "$TMP/$name.out.md" \
    >"$TMP/$name.host" 2>&1 &
  HOST_PID=$!
  e2e_track "$HOST_PID"
  wait_for "hosting the document" "$TMP/$name.host" || fail "$name: the host did not start"
  VORN_LOG=info timeout 30 "$AGENT" --workspace "$ROOM" --endpoint "$SOCK" --record "file:$name" \
    --once --no-model --pace-ms 0 --await-document-ms 5000 >"$TMP/$name.out" 2>"$TMP/$name.err"
  local status=$?
  [[ $status == 0 ]] ||
    { fail "$name: vorn-agent exited with $status"; show agent "$TMP/$name.out"; show err "$TMP/$name.err"; }
  wait "$HOST_PID" || fail "$name: the host exited with $?"
  "$ROOM_BIN" dump "$TMP/$name.doc" >"$TMP/$name.dump" || fail "$name: dump"
}

# expect_reply NAME TEXT: the instruction paragraph now holds TEXT.
expect_reply() {
  grep -qxF "$2" "$TMP/$1.dump" || { fail "$1: no reply \"$2\""; show dump "$TMP/$1.dump"; show agent "$TMP/$1.out"; }
}

instruction_doc() { printf '# Kitchen\n\nClaude: %s\n\nSome text below.\n' "$2" >"$TMP/$1.md"; }

# 1. A brokered operation that completes: the provider sees the invocation and the
#    agent removes the instruction paragraph.
instruction_doc brew "brew the coffee"
run_case brew 2500 --markdown "$TMP/brew.md"
line=$(invocation_of brew)
[[ -n $line ]] || { fail "brew: the provider printed no invocation"; show provider "$TMP/provider.out"; }
[[ $(jq -r '.resource_id, .confirmation, (.arguments | tojson), .requester' <<<"$line" | paste -sd' ') == \
  'kitchen.machine:1 none {} Claude' ]] || fail "brew: invocation line $line"
jq -r .invocation_id <<<"$line" | grep -Eq '^[0-9a-f]{8}-([0-9a-f]{4}-){3}[0-9a-f]{12}$' ||
  fail "brew: the invocation id is not a UUID: $line"
grep -q "INFO vorn_agent::session: broker action completed id=broker:[0-9]*:kitchen.machine:1#brew" \
  "$TMP/brew.out" || { fail "brew: no completion event"; show agent "$TMP/brew.out"; }
grep -qi "claude:" "$TMP/brew.out.md" && { fail "brew: the instruction paragraph stayed"; show md "$TMP/brew.out.md"; }
grep -qx "Some text below." "$TMP/brew.out.md" || fail "brew: the text below changed"

# 2. Failed with a reason, cancelled without one.
instruction_doc grind "grind the beans"
run_case grind 2500 --markdown "$TMP/grind.md"
expect_reply grind "Claude: I couldn't do that - the grinder is jammed"
instruction_doc steam "steam the milk"
run_case steam 2500 --markdown "$TMP/steam.md"
expect_reply steam "Claude: that action was cancelled"

# 3. Admitted and never settled: the follow limit ends it, naming the invocation.
instruction_doc boil "boil the kettle"
run_case boil 5000 --markdown "$TMP/boil.md"
id=$(invocation_of boil | jq -r .invocation_id)
[[ -n $id ]] || fail "boil: the provider printed no invocation"
expect_reply boil "Claude: action $id was admitted but did not reach a terminal state in time"

# 4. The provider publishes the word processor's own add-row action on this table:
#    the invocation goes to the provider and the table is not changed here.
run_case table 2500 --load "$TMP/table-base.doc"
[[ $(invocation_of append-row | jq -r .resource_id) == "word-processor.table:$TABLE" ]] ||
  { fail "table: the provider did not get the add-row invocation"; show provider "$TMP/provider.out"; }
grep -q "performed a discovered operation" "$TMP/table.out" && fail "table: performed locally"
[[ $(grep -c '^|' "$TMP/table.out.md") == 3 ]] || { fail "table: the table changed"; show md "$TMP/table.out.md"; }
grep -qi "claude:" "$TMP/table.out.md" && { fail "table: the instruction stayed"; show md "$TMP/table.out.md"; }

# 5. Two instructions in a row, the second typed after the first was handled: two
#    runs in the history, each with its own run id.
instruction_doc twice "brew the coffee"
"$ROOM_BIN" --endpoint "$SOCK" --workspace "$ROOM" --name Host --record file:twice host \
  --markdown "$TMP/twice.md" --type "Claude: toast the bread" --type-after-ms 3000 \
  --exit-after-idle-ms 3000 --save "$TMP/twice.doc" >"$TMP/twice.host" 2>&1 &
HOST_PID=$!
e2e_track "$HOST_PID"
wait_for "hosting the document" "$TMP/twice.host" || fail "twice: the host did not start"
VORN_LOG=info "$AGENT" --workspace "$ROOM" --endpoint "$SOCK" --record file:twice --no-model \
  --pace-ms 0 --await-document-ms 5000 >"$TMP/twice.out" 2>"$TMP/twice.err" &
AGENT_PID=$!
e2e_track "$AGENT_PID"
for _ in $(seq 300); do kill -0 "$HOST_PID" 2>/dev/null || break; sleep 0.1; done
wait "$HOST_PID" || fail "twice: the host exited with $?"
kill "$AGENT_PID" 2>/dev/null
wait "$AGENT_PID" 2>/dev/null
"$ROOM_BIN" dump --json "$TMP/twice.doc" >"$TMP/twice.json" || fail "twice: dump"
[[ $(jq -c '[.runs[].instruction]' "$TMP/twice.json") == '["brew the coffee","toast the bread"]' ]] ||
  { fail "twice: runs"; show json "$TMP/twice.json"; show agent "$TMP/twice.out"; }
runs=$(jq -r '[.history[].message // "" | capture("agent-run:(?<id>[^:]+):").id] | unique | length' \
  "$TMP/twice.json")
[[ $runs == 2 ]] || { fail "twice: $runs run ids in the history"; show json "$TMP/twice.json"; }

# 6. The provider's own exits: idle, a signal, a file that does not read.
"$ROOM_BIN" --endpoint "$SOCK" --workspace "$ROOM" --name Idle provide --actions "$ACTIONS" \
  --exit-after-idle-ms 200 >/dev/null 2>&1 || fail "idle provider exited with $?"
"$ROOM_BIN" --endpoint "$SOCK" --workspace "$ROOM" --name Stopped provide --actions "$ACTIONS" \
  >/dev/null 2>"$TMP/stopped.err" &
stopped=$!
e2e_track "$stopped"
wait_for "published the actions" "$TMP/stopped.err" || fail "the provider to stop did not start"
kill -TERM "$stopped"
wait "$stopped" || fail "a provider stopped by SIGTERM exited with $?"
jq '.actions[0].outcome = "explode"' "$ACTIONS" >"$TMP/bad.json"
"$ROOM_BIN" --endpoint "$SOCK" --workspace "$ROOM" provide --actions "$TMP/bad.json" \
  >/dev/null 2>"$TMP/bad.err"
status=$?
[[ $status == 1 ]] || fail "a bad actions file gave status $status"
grep -qF "Error: the actions file $TMP/bad.json does not read: actions[0].outcome must be one of" \
  "$TMP/bad.err" || { fail "bad actions file message"; show err "$TMP/bad.err"; }

finish
