#!/usr/bin/env bash
# Work is never done twice and a person's text is never lost: vorn-agent killed (-9)
# or stopped (SIGTERM) in the middle of a run and started again, a brokered operation
# whose outcome the killed agent never learned, and a person typing into the
# instruction while the agent works. vorn-room hosts the document and provides the
# brokered action through a real vorn-broker.
set -u
BROKER=$1
ROOM_BIN=$2
AGENT=$3
ACTIONS=$(dirname "$0")/brokered_actions.json
ROOM=3c9d2e51-8f4a-4b7e-a1d6-5e2f7a9b0c4d
. "$(dirname "$0")/lib.sh"
e2e_setup

start_broker "$BROKER"

owners_table "$TMP/table.md" "Claude: add a row to the table and then add a column to the table"
INSTRUCTION="add a row to the table and then add a column to the table"

# host NAME [ARGS...]: hosts table.md on the route file:NAME until stopped.
host() {
  local name=$1
  shift
  "$ROOM_BIN" --endpoint "$SOCK" --workspace "$ROOM" --name Host --record "file:$name" host \
    --markdown "$TMP/table.md" --save "$TMP/$name.doc" --markdown-out "$TMP/$name.md" "$@" \
    >"$TMP/$name.host" 2>&1 &
  HOST_PID=$!
  e2e_track "$HOST_PID"
  wait_for "hosting the document" "$TMP/$name.host" || fail "$name: the host did not start"
}
# agent NAME RUN PACE_MS: starts vorn-agent on file:NAME, logging to NAME.RUN.out.
agent() {
  VORN_LOG=info "$AGENT" --workspace "$ROOM" --endpoint "$SOCK" --record "file:$1" --no-model \
    --pace-ms "$3" --await-document-ms 5000 >"$TMP/$1.$2.out" 2>"$TMP/$1.$2.err" &
  AGENT_PID=$!
  e2e_track "$AGENT_PID"
}
# stop_host NAME: ends the host, which saves the document, and dumps it.
stop_host() {
  kill -TERM "$HOST_PID"
  wait "$HOST_PID" || fail "$1: the host exited with $?"
  "$ROOM_BIN" dump --json "$TMP/$1.doc" >"$TMP/$1.json" || fail "$1: dump"
}
rows() { grep -c '^|' "$TMP/$1.md"; }                      # header, rule and rows
cols() { head -1 < <(grep '^|' "$TMP/$1.md") | tr -cd '|' | wc -c; } # columns + 1
runs() { jq -c '[.runs[] | {instruction, steps: [.steps[].description]}]' "$TMP/$1.json"; }

# 1. Killed (-9) after the first step, then started again: the row is not added again,
#    the column never comes, the reply says so, and the run is recorded with both steps.
# 2. Stopped by SIGTERM after the first step: the same, by the agent itself, exit 0.
for how in KILL TERM; do
  name=stop-$how
  host "$name"
  agent "$name" 1 3000
  wait_for "performed a discovered operation" "$TMP/$name.1.out" ||
    { fail "$name: no first step"; show agent "$TMP/$name.1.out"; }
  start=$(date +%s%N)
  kill -"$how" "$AGENT_PID"
  wait "$AGENT_PID"
  status=$?
  if [[ $how == TERM ]]; then
    [[ $status == 0 ]] || { fail "$name: exit status $status"; show err "$TMP/$name.1.err"; }
    ms=$((($(date +%s%N) - start) / 1000000))
    ((ms < 5000)) || fail "$name: stopping took $ms ms"
  else
    agent "$name" 2 0
    wait_for "ending a run that was interrupted" "$TMP/$name.2.out" ||
      { fail "$name: the restart did not end the run"; show agent "$TMP/$name.2.out"; }
    sleep 1
    kill -TERM "$AGENT_PID"
    wait "$AGENT_PID" || fail "$name: the restarted agent exited with $?"
    grep -q "decided_by" "$TMP/$name.2.out" && fail "$name: the restarted agent planned again"
  fi
  stop_host "$name"
  [[ $(rows "$name") == 4 && $(cols "$name") == 3 ]] ||
    { fail "$name: $(rows "$name") table lines, $(cols "$name") bars"; show md "$TMP/$name.md"; }
  grep -qxF 'Claude: I was stopped partway: I did "Add row", and the rest was not done.' \
    "$TMP/$name.md" || { fail "$name: no reply"; show md "$TMP/$name.md"; }
  [[ $(runs "$name") == "[{\"instruction\":\"$INSTRUCTION\",\"steps\":[\"Add row\",\"splice text (+74 -65)\"]}]" ]] ||
    { fail "$name: runs $(runs "$name")"; }
done

# 3. A person adds to the instruction while the agent works: both steps are done, only
#    the instruction goes, and what the person typed stays, as typed.
host append --append " — and put Linus in the new row" --append-after-ms 1500
agent append 1 1500
wait_for "remove\|splice text" "$TMP/append.1.out" 80 ||
  { fail "append: the run did not end"; show agent "$TMP/append.1.out"; }
grep -q "appended to a paragraph" "$TMP/append.host" || fail "append: the person did not type"
kill -TERM "$AGENT_PID"
wait "$AGENT_PID" || fail "append: the agent exited with $?"
stop_host append
[[ $(rows append) == 4 && $(cols append) == 4 ]] || { fail "append: the table"; show md "$TMP/append.md"; }
grep -qx ' *— and put Linus in the new row' "$TMP/append.md" ||
  { fail "append: the person's text"; show md "$TMP/append.md"; }
grep -qi "claude:" "$TMP/append.md" && { fail "append: the instruction stayed"; show md "$TMP/append.md"; }

# 4. A provider's at-most-once operation in flight when the agent is killed: after the
#    restart it is reported as unknown and never requested again.
jq '.actions[0].after_ms = 4000' "$ACTIONS" >"$TMP/slow.json"
"$ROOM_BIN" --endpoint "$SOCK" --workspace "$ROOM" --name Kitchen provide \
  --actions "$TMP/slow.json" >"$TMP/provider.out" 2>"$TMP/provider.err" &
e2e_track $!
wait_for "published the actions" "$TMP/provider.err" || fail "the provider did not publish"
printf '# Kitchen\n\nClaude: brew the coffee\n' >"$TMP/table.md"
host brew
agent brew 1 0
wait_for '"action_key":"brew"' "$TMP/provider.out" || fail "brew: no request"
kill -KILL "$AGENT_PID"
wait "$AGENT_PID" 2>/dev/null
agent brew 2 0
wait_for "ending a run that was interrupted" "$TMP/brew.2.out" ||
  { fail "brew: the restart did not end the run"; show agent "$TMP/brew.2.out"; }
sleep 5 # past the provider's answer to the first request
kill -TERM "$AGENT_PID"
wait "$AGENT_PID" || fail "brew: the restarted agent exited with $?"
stop_host brew
[[ $(grep -c '"action_key":"brew"' "$TMP/provider.out") == 1 ]] ||
  { fail "brew: requests"; show provider "$TMP/provider.out"; }
grep -qxF "Claude: I was stopped partway: I can't tell whether \"Brew coffee\" happened and won't ask for it again, and the rest was not done." \
  "$TMP/brew.md" || { fail "brew: no reply"; show md "$TMP/brew.md"; }

finish
