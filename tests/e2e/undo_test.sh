#!/usr/bin/env bash
# Undoing a whole run after a person kept writing: vorn-agent adds a row to a table,
# a person types a paragraph, `vorn-room undo --run` takes the run back as a participant.
# The row goes, the person's paragraph stays, and the undo is a run of its own.
set -u
ROOM=7c2e9b14-5a3d-4f61-9e08-3b1d2c4a5f6e
. "$(dirname "$0")/lib.sh"
e2e_room_programs "$@"
start_broker "$BROKER"

owners_table "$TMP/table.md" "Claude: add a row to the table"
"$ROOM_BIN" --endpoint "$SOCK" --workspace "$ROOM" --name Planner --record file:table host \
  --markdown "$TMP/table.md" --type "Written after the run." --type-after-ms 2500 \
  --exit-after-idle-ms 3000 --save "$TMP/table.doc" --markdown-out "$TMP/table.out.md" \
  >"$TMP/host.log" 2>&1 &
HOST_PID=$!
e2e_track "$HOST_PID"
for _ in $(seq 100); do grep -q "hosting the document" "$TMP/host.log" && break; sleep 0.1; done

VORN_LOG=info timeout 30 "$AGENT" --workspace "$ROOM" --endpoint "$SOCK" --record file:table \
  --once --no-model --pace-ms 0 --await-document-ms 5000 >"$TMP/agent.out" 2>"$TMP/agent.err" ||
  { fail "vorn-agent exited with $?"; show agent "$TMP/agent.out"; show err "$TMP/agent.err"; }
for _ in $(seq 100); do grep -q "typed a paragraph" "$TMP/host.log" && break; sleep 0.1; done

# An unknown run: one clear line, status 1, nothing written.
timeout 20 "$ROOM_BIN" --endpoint "$SOCK" --workspace "$ROOM" --name Ann --record file:table \
  undo --run agent-run:nothing >"$TMP/unknown.out" 2>"$TMP/unknown.err"
status=$?
[[ $status == 1 ]] || fail "undo of an unknown run exited with $status"
grep -qx "Error: there is no run agent-run:nothing in this document's history" "$TMP/unknown.err" ||
  { fail "unknown run message"; show err "$TMP/unknown.err"; }

timeout 20 "$ROOM_BIN" --endpoint "$SOCK" --workspace "$ROOM" --name Ann --record file:table \
  undo --run 1 >"$TMP/undo.out" 2>"$TMP/undo.err" ||
  { fail "vorn-room undo exited with $?"; show err "$TMP/undo.err"; }
grep -q '^undid run agent-run:.* ("add a row to the table") as undo-run:' "$TMP/undo.out" ||
  { fail "no undo line"; show out "$TMP/undo.out"; }

wait "$HOST_PID" || fail "host exited with $?"
HOST_PID=
[[ $(grep -c '^|' "$TMP/table.out.md") == 3 ]] || { fail "the row stayed"; show md "$TMP/table.out.md"; }
grep -qx "Written after the run." "$TMP/table.out.md" ||
  { fail "the person's paragraph is gone"; show md "$TMP/table.out.md"; }
grep -qi "claude:" "$TMP/table.out.md" && { fail "the instruction came back"; show md "$TMP/table.out.md"; }
"$ROOM_BIN" dump "$TMP/table.doc" >"$TMP/table.dump" || fail "dump"
grep -q "^- Undo — add a row to the table (assigned by Ann): undo of agent-run:" "$TMP/table.dump" ||
  { fail "no run record for the undo"; show dump "$TMP/table.dump"; }

finish
