#!/usr/bin/env bash
# vorn-room through vorn-broker: markdown round trip, convergence of two hosts
# and an editing peer, and the exit paths (idle, SIGTERM, bad input).
set -u
BROKER=$1
ROOM_BIN=$2
ROOM=3b8f9a6e-2c1d-4e5f-8a7b-9c0d1e2f3a4b
. "$(dirname "$0")/lib.sh"
e2e_setup
room() { "$ROOM_BIN" --endpoint "$SOCK" --workspace "$ROOM" "$@"; }

cat >"$TMP/in.md" <<'MD'
# Release plan

The plan is **simple** and has a [link](https://example.test).

- Ship the editor
- Write the docs
    - nested point

| Name | Role |
| --- | --- |
| Ann | Lead |
| Bo | Dev |

![](blob:b29814cf5792e684cd75d6a7fce7a67a11887e312f87ca2ac2496d81f365ff72)
MD

start_broker "$BROKER"

# 1. A markdown file round-trips through host --markdown and --markdown-out.
room --name Solo --record file:solo host --markdown "$TMP/in.md" --exit-after-idle-ms 300 \
  --markdown-out "$TMP/solo.md" --save "$TMP/solo.doc" >"$TMP/solo.log" 2>&1 ||
  fail "solo host exited with $?"
cmp -s "$TMP/in.md" "$TMP/solo.md" || fail "markdown did not round-trip: $(diff "$TMP/in.md" "$TMP/solo.md")"

# 2. Two hosts on one route and a third participant editing concurrently converge.
room --name Writer host --load "$TMP/solo.doc" --type "writer line" --type-after-ms 300 \
  --exit-after-idle-ms 1500 --save "$TMP/a.doc" >"$TMP/a.log" 2>&1 &
A=$!
room --name Second host --load "$TMP/solo.doc" --type "second line" --type-after-ms 300 \
  --exit-after-idle-ms 1500 --save "$TMP/b.doc" >"$TMP/b.log" 2>&1 &
B=$!
sleep 0.1
room --name Editor host --load "$TMP/solo.doc" --type "editor line" --type-after-ms 300 \
  --exit-after-idle-ms 1500 --save "$TMP/c.doc" >"$TMP/c.log" 2>&1 &
C=$!
wait $A || fail "host A exited with $?"
wait $B || fail "host B exited with $?"
wait $C || fail "editor exited with $?"
"$ROOM_BIN" dump "$TMP/a.doc" >"$TMP/a.dump" || fail "dump a"
"$ROOM_BIN" dump "$TMP/b.doc" >"$TMP/b.dump" || fail "dump b"
"$ROOM_BIN" dump "$TMP/c.doc" >"$TMP/c.dump" || fail "dump c"
cmp -s "$TMP/a.dump" "$TMP/b.dump" || fail "hosts diverged: $(diff "$TMP/a.dump" "$TMP/b.dump")"
cmp -s "$TMP/a.dump" "$TMP/c.dump" || fail "editor diverged: $(diff "$TMP/a.dump" "$TMP/c.dump")"
for line in "writer line" "second line" "editor line"; do
  grep -q "^$line\$" "$TMP/a.dump" || fail "missing paragraph '$line'"
done
grep -q "applied change .* by Editor" "$TMP/a.log" || fail "host A printed no applied change"
"$ROOM_BIN" dump --json "$TMP/a.doc" | grep -q '"runs": \[\]' || fail "dump --json"

# 3. SIGTERM writes the outputs and exits 0.
"$ROOM_BIN" --endpoint "$SOCK" --workspace "$ROOM" host --markdown "$TMP/in.md" \
  --markdown-out "$TMP/term.md" >"$TMP/term.log" 2>&1 &
T=$!
for _ in $(seq 100); do grep -q "hosting the document" "$TMP/term.log" && break; sleep 0.1; done
kill -TERM $T
wait $T || fail "SIGTERM exit status $?"
cmp -s "$TMP/in.md" "$TMP/term.md" || fail "SIGTERM did not write the markdown"

# 4. Bad input: usage errors exit 2, unreadable documents exit 1.
"$ROOM_BIN" host >/dev/null 2>&1; [[ $? == 2 ]] || fail "usage error status"
"$ROOM_BIN" dump "$TMP/in.md" >/dev/null 2>&1; [[ $? == 1 ]] || fail "dump of markdown status"
room host --load "$TMP/in.md" >/dev/null 2>&1; [[ $? == 1 ]] || fail "load of markdown status"

finish
