#!/usr/bin/env bash
# Sixteen agents, each on its own record of one room, answer at once with --pace-ms 0
# --once and leave while the room is still busy with the others' traffic. Every
# change each of them sent before leaving (the edit and the run record) must reach
# its host: the broker reads what a departing participant sent before forgetting it.
set -u
BROKER=$1
ROOM_BIN=$2
AGENT=$3
ROOM=7c1e2d3f-4a5b-4c6d-8e7f-9a0b1c2d3e4f
AGENTS=${AGENTS:-16}
ROUNDS=${ROUNDS:-2}
. "$(dirname "$0")/lib.sh"
e2e_setup
start_broker "$BROKER"

cat >"$TMP/refuse.md" <<'MD'
# Lunch

Claude: make me a sandwich

Some text below.
MD
owners_table "$TMP/row.md" "Claude: add a row to the table"

for round in $(seq "$ROUNDS"); do
  hosts=()
  for i in $(seq "$AGENTS"); do
    kind=refuse
    ((i % 2 == 0)) && kind=row
    "$ROOM_BIN" --endpoint "$SOCK" --workspace "$ROOM" --name "Host$i" --record "file:r$round-$i" \
      host --markdown "$TMP/$kind.md" --exit-after-idle-ms 6000 --save "$TMP/$round-$i.doc" \
      --markdown-out "$TMP/$round-$i.md" >"$TMP/host-$round-$i.log" 2>&1 &
    hosts+=($!)
    e2e_track "${hosts[-1]}"
  done
  for i in $(seq "$AGENTS"); do
    for _ in $(seq 100); do grep -q "hosting the document" "$TMP/host-$round-$i.log" && break; sleep 0.1; done
  done
  agents=()
  for i in $(seq "$AGENTS"); do
    VORN_LOG=info timeout 60 "$AGENT" --workspace "$ROOM" --endpoint "$SOCK" --record "file:r$round-$i" \
      --once --no-model --pace-ms 0 --await-document-ms 10000 \
      >"$TMP/agent-$round-$i.out" 2>"$TMP/agent-$round-$i.err" &
    agents+=($!)
    e2e_track "${agents[-1]}"
  done
  for i in $(seq "$AGENTS"); do
    wait "${agents[i - 1]}" || { fail "agent $round-$i exited with $?"; show err "$TMP/agent-$round-$i.err"; }
  done
  for i in $(seq "$AGENTS"); do
    wait "${hosts[i - 1]}" || fail "host $round-$i exited with $?"
  done
  for i in $(seq "$AGENTS"); do
    "$ROOM_BIN" dump "$TMP/$round-$i.doc" >"$TMP/$round-$i.dump" || { fail "dump $round-$i"; continue; }
    if ((i % 2 == 0)); then
      grep -qi "claude:" "$TMP/$round-$i.md" && fail "$round-$i: the performed instruction stayed"
      [[ $(grep -c '^|' "$TMP/$round-$i.md") == 4 ]] || fail "$round-$i: the table did not gain a row"
      grep -q "^- add a row to the table (assigned by Host$i)" "$TMP/$round-$i.dump" ||
        { fail "$round-$i: the run record did not arrive"; show dump "$TMP/$round-$i.dump"; }
    else
      grep -qx "Claude: I can't \"make me a sandwich\", so I haven't done any of it." \
        "$TMP/$round-$i.dump" || { fail "$round-$i: the reply did not arrive"; show dump "$TMP/$round-$i.dump"; }
      grep -q "^- make me a sandwich (assigned by Host$i)" "$TMP/$round-$i.dump" ||
        { fail "$round-$i: the run record did not arrive"; show dump "$TMP/$round-$i.dump"; }
    fi
  done
done
if ((failures > 0)); then
  grep -i "broken pipe\|left\|dropped" "$TMP/broker.log" | tail -5 | sed 's/^/  broker: /'
fi
finish
