#!/usr/bin/env bash
# People at work in the document while the agent watches it: an instruction typed a few
# characters at a time, a second agent of the same name, a reply a person edits before
# writing more instructions, two instructions already waiting, and a quiet document
# with a settle time. Each instruction is carried out once, whole, and nothing else.
set -u
ROOM=3e7b9c1d-2a4f-4e6b-8c0d-1f2e3a4b5c6d
. "$(dirname "$0")/lib.sh"
e2e_room_programs "$@"
start_broker "$BROKER"

owners_table "$TMP/table.md"

# host NAME RECORD EXTRA...: hosts table.md (plus EXTRA's lines) as NAME on RECORD in the
# background, saving $TMP/NAME.doc on exit; waits until it is hosting.
host() {
  local name=$1 record=$2
  shift 2
  { cat "$TMP/table.md"; for line in "$@"; do printf '\n%s\n' "$line"; done; } >"$TMP/$name.md"
  "$ROOM_BIN" --endpoint "$SOCK" --workspace "$ROOM" --name "$name" --record "$record" host \
    --markdown "$TMP/$name.md" --exit-after-idle-ms 2500 --save "$TMP/$name.doc" \
    ${SCRIPT:+--script "$SCRIPT"} >"$TMP/$name.host" 2>&1 &
  HOST=$!
  e2e_track "$HOST"
  for _ in $(seq 100); do grep -q "hosting the document" "$TMP/$name.host" && break; sleep 0.1; done
}

agent() {
  local record=$1
  shift
  VORN_LOG=info timeout 60 "$AGENT" --workspace "$ROOM" --endpoint "$SOCK" --record "$record" --no-model \
    --await-document-ms 5000 "$@"
}

# layout NAME: the Body of $TMP/NAME.doc, one line per block, cells as "cell TEXT".
layout() {
  "$ROOM_BIN" dump --json "$TMP/$1.doc" |
    jq -r '.blocks[] | if .kind == "cell" then "cell \(.text)" else .text end'
}

# expect_cells NAME N: the saved document holds N table cells and no instruction.
expect_cells() {
  layout "$1" >"$TMP/$1.layout" || fail "$1: dump"
  [[ $(grep -c '^cell' "$TMP/$1.layout") == "$2" ]] ||
    { fail "$1: not $2 cells"; show layout "$TMP/$1.layout"; }
  grep -i '^claude:' "$TMP/$1.layout" | grep -vq "I can't" &&
    { fail "$1: an instruction stayed"; show layout "$TMP/$1.layout"; }
}

# 1. Typed live, three characters every 150 ms, at the default settle: the agent waits
#    for the typing to stop and carries out the whole instruction once.
printf 'wait 300\nkeys 150 Claude: add a row to the table\n' >"$TMP/live.script"
SCRIPT=$TMP/live.script host Typist file:live
agent file:live --once --pace-ms 0 >"$TMP/live.out" 2>"$TMP/live.err" ||
  { fail "live: agent exited with $?"; show err "$TMP/live.err"; }
wait "$HOST" || fail "live: host exited with $?"
grep -q "played the script" "$TMP/Typist.host" || fail "live: the script did not finish"
[[ $(grep -c "decided_by=" "$TMP/live.out") == 1 ]] &&
  grep -q "asked=add a row to the table " "$TMP/live.out" ||
  { fail "live: not one decision on the whole instruction"; show agent "$TMP/live.out"; }
expect_cells Typist 6

# 2. One writer per name: while an agent named Claude works in the document, a second
#    one, named Claude or claude, is refused and exits 1 with one line; the first
#    carries out the instruction once.
host Shared file:shared "Claude: add a row to the table and then add a column to the table"
agent file:shared --pace-ms 1500 >"$TMP/first.out" 2>"$TMP/first.err" &
FIRST=$!
e2e_track "$FIRST"
for _ in $(seq 100); do grep -q "record=Some(\"file:shared\")" "$TMP/first.out" && break; sleep 0.1; done
for name in claude Claude; do
  timeout 10 "$AGENT" --name "$name" --workspace "$ROOM" --endpoint "$SOCK" --record file:shared \
    --no-model --pace-ms 0 --await-document-ms 5000 >"$TMP/second.out" 2>"$TMP/second.err"
  status=$?
  [[ $status == 1 ]] || fail "second agent $name exited with $status"
  printf 'Error: a participant named Claude is already in this room\n' >"$TMP/second.want"
  diff -u "$TMP/second.want" "$TMP/second.err" >"$TMP/second.diff" ||
    { fail "second agent $name: not the one line"; show diff "$TMP/second.diff"; }
  grep -q "decided_by=" "$TMP/second.out" && fail "second agent $name decided something"
done
wait "$HOST" || fail "shared: host exited with $?"
kill "$FIRST" 2>/dev/null
[[ $(grep -c "decided_by=" "$TMP/first.out") == 1 ]] ||
  { fail "shared: the first agent did not decide once"; show agent "$TMP/first.out"; }
expect_cells Shared 9

# 3. A person edits the agent's reply, then writes two new instructions: both are
#    carried out, and the edited reply stays as the person left it.
REPLY="Claude: I can't \"make me a sandwich\", so I haven't done any of it."
cat >"$TMP/edit.script" <<'SCRIPT'
await Claude: I can't
append Claude: I can't | Thanks anyway.
wait 300
type Claude: add a row to the table
wait 300
type Claude: add a column to the table
SCRIPT
SCRIPT=$TMP/edit.script host Editor file:edit "Claude: make me a sandwich"
agent file:edit --pace-ms 0 >"$TMP/edit.out" 2>"$TMP/edit.err" &
AGENT_PID=$!
e2e_track "$AGENT_PID"
wait "$HOST" || { fail "edit: host exited with $?"; show host "$TMP/Editor.host"; }
kill "$AGENT_PID" 2>/dev/null
[[ $(grep -c "decided_by=" "$TMP/edit.out") == 3 ]] ||
  { fail "edit: not three decisions"; show agent "$TMP/edit.out"; }
expect_cells Editor 9
grep -qxF "${REPLY}Thanks anyway." "$TMP/Editor.layout" ||
  { fail "edit: the edited reply changed"; show layout "$TMP/Editor.layout"; }

# 4. Two instructions already in the document: both are carried out, one after the
#    other, with nothing else happening in the room.
host Seeded file:seeded "Claude: add a row to the table" "Claude: add a column to the table"
agent file:seeded --pace-ms 0 >"$TMP/seeded.out" 2>"$TMP/seeded.err" &
AGENT_PID=$!
e2e_track "$AGENT_PID"
wait "$HOST" || fail "seeded: host exited with $?"
kill "$AGENT_PID" 2>/dev/null
[[ $(grep -c "decided_by=" "$TMP/seeded.out") == 2 ]] ||
  { fail "seeded: not two decisions"; show agent "$TMP/seeded.out"; }
expect_cells Seeded 9

# 5. A quiet document with --settle-ms 1000: the instruction is acted on once it has been
#    unchanged for a second, though nothing else arrives.
host Quiet file:quiet "Claude: add a row to the table"
agent file:quiet --once --pace-ms 0 --settle-ms 1000 >"$TMP/quiet.out" 2>"$TMP/quiet.err" ||
  { fail "quiet: agent exited with $?"; show err "$TMP/quiet.err"; }
wait "$HOST" || fail "quiet: host exited with $?"
instant() { date -d "$(grep -m1 "$1" "$TMP/quiet.out" | cut -d' ' -f1)" +%s%3N; }
received=$(instant "received the document")
decided=$(instant "decided_by=")
waited=$((decided - received))
((waited >= 1000 && waited < 2500)) ||
  { fail "quiet: acted $waited ms after the document came"; show agent "$TMP/quiet.out"; }
expect_cells Quiet 6

finish
