#!/usr/bin/env bash
# vorn-agent --once against a document that vorn-room hosts through vorn-broker:
# the agent answers the instruction in the document, the host merges the answer, and
# the agent exits 0.
set -u
ROOM=5d0c8f8e-7a61-4c1b-9a0e-2b7f3c4d5e6f
. "$(dirname "$0")/lib.sh"
e2e_room_programs "$@"

cat >"$TMP/in.md" <<'MD'
# Lunch

Claude: make me a sandwich

Some text below.
MD

start_broker "$BROKER"

"$ROOM_BIN" --endpoint "$SOCK" --workspace "$ROOM" --name Host host --markdown "$TMP/in.md" \
  --exit-after-idle-ms 2000 --save "$TMP/out.doc" >"$TMP/host.log" 2>&1 &
HOST_PID=$!
e2e_track "$HOST_PID"
for _ in $(seq 100); do grep -q "hosting the document" "$TMP/host.log" && break; sleep 0.1; done

VORN_LOG=info timeout 30 "$AGENT" --workspace "$ROOM" --endpoint "$SOCK" --once --no-model \
  --pace-ms 0 --await-document-ms 5000 >"$TMP/agent.out" 2>"$TMP/agent.err"
status=$?
[[ $status == 0 ]] || { fail "vorn-agent exited with $status"; show agent "$TMP/agent.out"; show err "$TMP/agent.err"; }
grep -q "INFO vorn_agent::session: received the document" "$TMP/agent.out" ||
  fail "no 'received the document' event"
grep -q "INFO vorn_agent::session: switched off block=.* asked=make me a sandwich steps=1 .*decided_by=keywords live=false" \
  "$TMP/agent.out" || { fail "no decision event"; show agent "$TMP/agent.out"; }

wait "$HOST_PID" || fail "host exited with $?"
HOST_PID=
"$ROOM_BIN" dump "$TMP/out.doc" >"$TMP/out.dump" || fail "dump"
# The reply replaced the instruction; the rest of the document is as it was.
grep -qx "Claude: I can't \"make me a sandwich\", so I haven't done any of it." "$TMP/out.dump" ||
  { fail "the host did not merge the agent's reply"; show dump "$TMP/out.dump"; }
grep -qx "Some text below." "$TMP/out.dump" || fail "the text below the instruction changed"
grep -q "^- make me a sandwich (assigned by Host): switched off" "$TMP/out.dump" ||
  { fail "no run record assigned by the host"; show dump "$TMP/out.dump"; }

# 2. With --settle-ms 500 an instruction typed later is acted on once it has stayed
#    unchanged for 500 ms, though nothing else changes in the room.
printf '# Notes\n\nFirst line.\n' >"$TMP/base.md"
"$ROOM_BIN" --endpoint "$SOCK" --workspace "$ROOM" --name Base --record file:base host \
  --markdown "$TMP/base.md" --exit-after-idle-ms 100 --save "$TMP/base.doc" >/dev/null 2>&1 ||
  fail "base host"
"$ROOM_BIN" --endpoint "$SOCK" --workspace "$ROOM" --name Typist host --load "$TMP/base.doc" \
  --type "Claude: make me a sandwich" --type-after-ms 600 --exit-after-idle-ms 2500 \
  --save "$TMP/typist.doc" >"$TMP/typist.log" 2>&1 &
TYPIST=$!
VORN_LOG=info timeout 30 "$AGENT" --workspace "$ROOM" --endpoint "$SOCK" --once --no-model \
  --pace-ms 0 --settle-ms 500 --await-document-ms 5000 >"$TMP/settle.out" 2>"$TMP/settle.err"
status=$?
[[ $status == 0 ]] || { fail "settling vorn-agent exited with $status"; show agent "$TMP/settle.out"; show err "$TMP/settle.err"; }
wait "$TYPIST" || fail "typist exited with $?"
"$ROOM_BIN" dump "$TMP/typist.doc" >"$TMP/typist.dump" || fail "dump typist"
grep -qx "Claude: I can't \"make me a sandwich\", so I haven't done any of it." "$TMP/typist.dump" ||
  { fail "the settled instruction was not answered"; show dump "$TMP/typist.dump"; }

# 3. An instruction the agent can carry out: a row is added to the table, the
#    instruction paragraph is removed, and the run lists the operation's step.
owners_table "$TMP/table.md" "Claude: add a row to the table"
"$ROOM_BIN" --endpoint "$SOCK" --workspace "$ROOM" --name Planner --record file:table host \
  --markdown "$TMP/table.md" --exit-after-idle-ms 2000 --save "$TMP/table.doc" \
  --markdown-out "$TMP/table.out.md" >"$TMP/table.log" 2>&1 &
HOST_PID=$!
e2e_track "$HOST_PID"
for _ in $(seq 100); do grep -q "hosting the document" "$TMP/table.log" && break; sleep 0.1; done
VORN_LOG=info timeout 30 "$AGENT" --workspace "$ROOM" --endpoint "$SOCK" --record file:table \
  --once --no-model --pace-ms 0 --await-document-ms 5000 >"$TMP/table.out" 2>"$TMP/table.err"
status=$?
[[ $status == 0 ]] || { fail "table vorn-agent exited with $status"; show agent "$TMP/table.out"; show err "$TMP/table.err"; }
grep -q "INFO vorn_agent::session: performed a discovered operation id=word-processor.table:.*#append-row" \
  "$TMP/table.out" || { fail "no performed operation"; show agent "$TMP/table.out"; }
wait "$HOST_PID" || fail "table host exited with $?"
HOST_PID=
[[ $(grep -c '^|' "$TMP/table.out.md") == 4 ]] || { fail "the table did not gain a row"; show md "$TMP/table.out.md"; }
grep -qi "claude:" "$TMP/table.out.md" && { fail "the instruction paragraph stayed"; show md "$TMP/table.out.md"; }
"$ROOM_BIN" dump "$TMP/table.doc" >"$TMP/table.dump" || fail "dump table"
grep -q "^- add a row to the table (assigned by Planner)" "$TMP/table.dump" ||
  { fail "no run record for the table instruction"; show dump "$TMP/table.dump"; }
grep -q "Add row" "$TMP/table.dump" || { fail "the run lacks the operation's step"; show dump "$TMP/table.dump"; }

# 4. Nobody answers with a document: status 1 after the await-document duration.
EMPTY=0b6a3f1e-9c2d-4b8a-8f7e-6d5c4b3a2910
timeout 30 "$AGENT" --workspace "$EMPTY" --endpoint "$SOCK" --no-model \
  --await-document-ms 1500 >/dev/null 2>"$TMP/await.err"
status=$?
[[ $status == 1 ]] || fail "await-document status $status"
grep -q "^Error: no participant answered with a document in 1s. Announced app=so.vorn.word-processor room=$EMPTY and no record (an untitled document)." \
  "$TMP/await.err" || { fail "await-document message"; show err "$TMP/await.err"; }

finish
