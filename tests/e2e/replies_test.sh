#!/usr/bin/env bash
# A reply the agent wrote is its own words, not an instruction: a saved document holding
# one, opened by a new agent process with a new instruction typed below it, keeps the
# reply as it was and gets the new instruction carried out.
set -u
BROKER=$1
ROOM_BIN=$2
AGENT=$3
ROOM=a41f0d2c-6e3b-4c7a-b8d9-0e1f2a3b4c5d
. "$(dirname "$0")/lib.sh"
e2e_setup
start_broker "$BROKER"
REPLY="Claude: I can't \"bake a cake for the team\", so I haven't done any of it."

agent() {
  VORN_LOG=info timeout 30 "$AGENT" --workspace "$ROOM" --endpoint "$SOCK" --record file:notes \
    --once --no-model --pace-ms 0 --await-document-ms 5000 "$@"
}

# 1. The agent refuses an instruction; the document is saved with its reply.
printf 'Team notes.\n\nClaude: bake a cake for the team\n\nLast line.\n' >"$TMP/notes.md"
"$ROOM_BIN" --endpoint "$SOCK" --workspace "$ROOM" --name Writer --record file:notes host \
  --markdown "$TMP/notes.md" --exit-after-idle-ms 1500 --save "$TMP/first.doc" >"$TMP/first.host" 2>&1 &
HOST=$!
e2e_track "$HOST"
for _ in $(seq 100); do grep -q "hosting the document" "$TMP/first.host" && break; sleep 0.1; done
agent >"$TMP/first.out" 2>"$TMP/first.err" || { fail "first agent exited with $?"; show err "$TMP/first.err"; }
wait "$HOST" || fail "first host exited with $?"
"$ROOM_BIN" dump "$TMP/first.doc" >"$TMP/first.dump" || fail "dump first"
grep -qx "$REPLY" "$TMP/first.dump" || { fail "no reply in the saved document"; show dump "$TMP/first.dump"; }

# 2. The document is opened again and a new instruction typed below everything; a new
#    agent process passes over the reply and carries the new instruction out.
"$ROOM_BIN" --endpoint "$SOCK" --workspace "$ROOM" --name Writer --record file:notes host \
  --load "$TMP/first.doc" --type "Claude: insert a table" --type-after-ms 700 \
  --exit-after-idle-ms 1500 --save "$TMP/second.doc" >"$TMP/second.host" 2>&1 &
HOST=$!
e2e_track "$HOST"
for _ in $(seq 100); do grep -q "hosting the document" "$TMP/second.host" && break; sleep 0.1; done
agent >"$TMP/second.out" 2>"$TMP/second.err" || { fail "second agent exited with $?"; show err "$TMP/second.err"; }
wait "$HOST" || fail "second host exited with $?"
grep -q "typed a paragraph" "$TMP/second.host" || fail "the host did not type the instruction"
[[ $(grep -c "decided_by=" "$TMP/second.out") == 1 ]] &&
  grep -q "asked=insert a table " "$TMP/second.out" ||
  { fail "the second agent did not act on the new instruction alone"; show agent "$TMP/second.out"; }
"$ROOM_BIN" dump --json "$TMP/second.doc" >"$TMP/second.json" || fail "dump second"
jq -r '.blocks[] | if .kind == "cell" then "cell \(.text)" else .text end' "$TMP/second.json" \
  >"$TMP/second.got"
printf '%s\n' "Team notes." "$REPLY" "Last line." "cell " "cell " "cell " "cell " >"$TMP/second.want"
diff -u "$TMP/second.want" "$TMP/second.got" >"$TMP/second.diff" ||
  { fail "the document is not as expected"; show diff "$TMP/second.diff"; }
"$ROOM_BIN" dump "$TMP/second.doc" >"$TMP/second.dump" || fail "dump second"
grep -q "^- insert a table (assigned by Writer)" "$TMP/second.dump" ||
  { fail "no run record for the new instruction"; show dump "$TMP/second.dump"; }

finish
