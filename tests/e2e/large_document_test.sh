#!/usr/bin/env bash
# A large document (a 60 MB markdown file, past what the store once loaded unpacked)
# goes round: vorn-room hosts and saves it, an agent joining later adopts it and acts
# on the instruction at its end, and what was saved loads again and dumps. A document the
# room cannot pass is refused by vorn-room at start with one line naming the limit.
set -u
BROKER=$1
ROOM_BIN=$2
AGENT=$3
ROOM=5d1e7c3a-2b4f-4c6d-8e9f-0a1b2c3d4e5f
. "$(dirname "$0")/lib.sh"
e2e_setup
start_broker "$BROKER"

python3 - "$TMP/big.md" "$TMP/noise.md" <<'PY'
import os, random, sys
random.seed(7)
words = ("launch album photo brief owner table notes store listing video welcome screen "
         "copy team settle friday readers early ships library alpha beta gamma delta").split()
with open(sys.argv[1], "w") as out:
    out.write("# Big\n")
    size = 0
    n = 0
    while size < 60_000_000:
        p = " ".join(random.choice(words) for _ in range(80)) + f" {n}.\n"
        out.write("\n" + p)
        size += len(p) + 1
        n += 1
    out.write("\n- Alpha — Ada\n- Beta — Grace\n\nClaude: turn the bullets into a table\n")
# Text that does not compress: its saved form (about 18 MB) is past the room's
# message limit. (Hex of 15 MB saved to less than the limit and went through.)
import base64
with open(sys.argv[2], "w") as out:
    out.write("# Noise\n\n" + base64.b64encode(os.urandom(18_000_000)).decode() + "\n")
PY

# The host first: the agent asks for the document again while the host is still
# saving its answer, and must not be dropped for the answers that pile up.
"$ROOM_BIN" --endpoint "$SOCK" --workspace $ROOM host --markdown "$TMP/big.md" \
  --exit-after-idle-ms 5000 --save "$TMP/big.vwp" >"$TMP/host.out" 2>"$TMP/host.log" &
HOST=$!
e2e_track $HOST
for _ in $(seq 600); do
  grep -q "hosting the document" "$TMP/host.log" && break
  kill -0 $HOST 2>/dev/null || break
  sleep 0.1
done
timeout 240 "$AGENT" --workspace $ROOM --endpoint "$SOCK" --once --no-model --pace-ms 0 \
  --await-document-ms 180000 >"$TMP/agent.out" 2>&1 ||
  { fail "the agent exited with $?"; show agent "$TMP/agent.out"; }
grep -q "received the document" "$TMP/agent.out" || fail "the agent did not adopt the document"
wait $HOST || { fail "the host exited with $?"; show host "$TMP/host.log"; }
"$ROOM_BIN" dump "$TMP/big.vwp" >"$TMP/big.dump" 2>"$TMP/dump.err" ||
  { fail "dump refused what vorn-room saved"; show dump "$TMP/dump.err"; }
grep -q "| Alpha | Ada |" "$TMP/big.dump" || fail "the bullets did not become a table"
grep -q "Claude:" "$TMP/big.dump" && fail "the instruction is still there"
timeout 240 "$ROOM_BIN" --endpoint "$SOCK" --workspace $ROOM host --load "$TMP/big.vwp" \
  --exit-after-idle-ms 0 >/dev/null 2>"$TMP/load.err" ||
  { fail "host --load refused what vorn-room saved"; show load "$TMP/load.err"; }

timeout 120 "$ROOM_BIN" --endpoint "$SOCK" --workspace $ROOM host --markdown "$TMP/noise.md" \
  --exit-after-idle-ms 0 >/dev/null 2>"$TMP/noise.err"
status=$?
[[ $status == 1 ]] || fail "a document past the message limit: status $status"
[[ $(grep -c . "$TMP/noise.err") == 1 ]] &&
  grep -q "more than the room passes in one message (16777216 bytes)" "$TMP/noise.err" ||
  { fail "no one line naming the limit"; show noise "$TMP/noise.err"; }
finish
