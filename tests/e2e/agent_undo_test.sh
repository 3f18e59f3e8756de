#!/usr/bin/env bash
# "Claude: undo" and --confirm with real processes.
#  1. The agent adds a row; a person writes a line; "Claude: undo" takes the row back and
#     keeps the line; a second "Claude: undo" undoes the undo.
#  2. With --confirm the agent proposes its plan over the instruction and changes nothing
#     else; the person says "Claude: go" and the plan is carried out.
set -u
ROOM=2f8c4e6a-1b3d-4a5f-9c7e-8d0b2a4c6e1f
. "$(dirname "$0")/lib.sh"
e2e_room_programs "$@"
start_broker "$BROKER"

# host NAME [ARGS...]: hosts file:table until idle, saving $TMP/NAME.doc and NAME.md.
host() {
  local name=$1
  shift
  "$ROOM_BIN" --endpoint "$SOCK" --workspace "$ROOM" --name Person --record file:table host \
    "$@" --exit-after-idle-ms 2500 --save "$TMP/$name.doc" --markdown-out "$TMP/$name.md" \
    >"$TMP/$name.host" 2>&1 &
  HOST_PID=$!
  e2e_track "$HOST_PID"
  for _ in $(seq 100); do grep -q "hosting the document" "$TMP/$name.host" && break; sleep 0.1; done
}
agent() {
  VORN_LOG=info timeout 40 "$AGENT" --workspace "$ROOM" --endpoint "$SOCK" --record file:table \
    --once --no-model --pace-ms 0 --await-document-ms 5000 "$@"
}
rows() { grep -c '^|' "$1"; }

owners_table "$TMP/table.md" "Claude: add a row to the table"

# 1. The run, then a person's line, then "Claude: undo".
host run --markdown "$TMP/table.md"
agent >"$TMP/run.out" 2>&1 || { fail "the run's agent exited with $?"; show agent "$TMP/run.out"; }
wait "$HOST_PID" || fail "run host"
[[ $(rows "$TMP/run.md") == 4 ]] || { fail "the run did not add a row"; show md "$TMP/run.md"; }

host person --load "$TMP/run.doc" --type "A line the person wrote."
wait "$HOST_PID" || fail "person host"

host undo --load "$TMP/person.doc" --type "Claude: undo" --type-after-ms 500
agent >"$TMP/undo.out" 2>&1 || { fail "the undo's agent exited with $?"; show agent "$TMP/undo.out"; }
wait "$HOST_PID" || fail "undo host"
grep -q "INFO vorn_agent::session: undid a run run=agent-run:" "$TMP/undo.out" ||
  { fail "no undo event"; show agent "$TMP/undo.out"; }
[[ $(rows "$TMP/undo.md") == 3 ]] || { fail "the row stayed"; show md "$TMP/undo.md"; }
grep -qx "A line the person wrote." "$TMP/undo.md" || { fail "the person's line is gone"; show md "$TMP/undo.md"; }
grep -qi "claude:" "$TMP/undo.md" && { fail "an instruction stayed or came back"; show md "$TMP/undo.md"; }
"$ROOM_BIN" dump "$TMP/undo.doc" >"$TMP/undo.dump" || fail "dump undo"
grep -q "^- Undo — add a row to the table (assigned by Person)" "$TMP/undo.dump" ||
  { fail "no run record for the undo"; show dump "$TMP/undo.dump"; }

host redo --load "$TMP/undo.doc" --type "Claude: undo that" --type-after-ms 500
agent >"$TMP/redo.out" 2>&1 || { fail "the redo's agent exited with $?"; show agent "$TMP/redo.out"; }
wait "$HOST_PID" || fail "redo host"
diff -u "$TMP/person.md" "$TMP/redo.md" >"$TMP/redo.diff" ||
  { fail "undoing the undo did not give the document back"; show diff "$TMP/redo.diff"; }

# 2. --confirm: the proposal, then "Claude: go" typed by the person.
host confirm --markdown "$TMP/table.md" --type "Claude: go" --type-after-ms 1500
agent --confirm >"$TMP/confirm.out" 2>&1 ||
  { fail "the --confirm agent exited with $?"; show agent "$TMP/confirm.out"; }
wait "$HOST_PID" || fail "confirm host"
grep -q "INFO vorn_agent::session: proposed a plan" "$TMP/confirm.out" ||
  { fail "no proposal"; show agent "$TMP/confirm.out"; }
# Before the person said go, the agent changed the document once: the proposal.
before_go=$(sed '/typed a paragraph/q' "$TMP/confirm.host" | grep -c "by Claude")
[[ $before_go == 1 ]] || { fail "the agent changed the document $before_go times before go"; show host "$TMP/confirm.host"; }
[[ $(rows "$TMP/confirm.md") == 4 ]] || { fail "go did not carry out the plan"; show md "$TMP/confirm.md"; }
grep -qi "claude:" "$TMP/confirm.md" && { fail "the proposal or the go stayed"; show md "$TMP/confirm.md"; }

finish
