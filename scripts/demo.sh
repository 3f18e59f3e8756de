#!/usr/bin/env bash
# The demo: a broker on a private socket, a sample document hosted by vorn-room,
# and vorn-agent (keyword vocabulary, no network) acting on instructions typed
# into it one after another. Prints the document before and after, and its history.
set -euo pipefail
BUILD=${1:-build}
. "$(dirname "$0")/lib.sh"
WORK=$(mktemp -d)
SOCK="$WORK/run/broker.sock"
BROKER_PID=""
cleanup() {
  [[ -n ${PHOTOS_PID:-} ]] && kill "$PHOTOS_PID" 2>/dev/null || true
  [[ -n $BROKER_PID ]] && kill "$BROKER_PID" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

start_broker "$SOCK" "$WORK/broker.log"

# One round: host the document (markdown first, then the saved state), type an
# instruction, let the agent handle it once, save what the host ends with.
round() {
  local instruction=$1 source=("${@:2}")
  echo
  echo "### Writer types: $instruction"
  "$BIN_ROOM" --endpoint "$SOCK" --workspace $ROOM_ID --name Writer host "${source[@]}" \
    --type "$instruction" --exit-after-idle-ms 1500 --save "$WORK/doc.next" \
    --markdown-out "$WORK/after.md" >"$WORK/host.log" 2>&1 &
  local host_pid=$!
  local status=0
  timeout 30 "$BIN_AGENT" --workspace $ROOM_ID --endpoint "$SOCK" --no-model --once \
    --pace-ms 0 --await-document-ms 10000 >"$WORK/agent.log" 2>&1 || status=$?
  wait $host_pid || true
  grep -E "INFO|WARN" "$WORK/agent.log" | sed -E 's/^[^ ]+ +//; s/^/    agent: /' || true
  echo "    (agent exited with status $status)"
  mv "$WORK/doc.next" "$WORK/doc.bin"
  echo "--- document now:"
  sed 's/^/    /' "$WORK/after.md"
}

echo "=== The sample document (examples/brief.md):"
sed 's/^/    /' "$ROOT/examples/brief.md"

round "Claude: add a row to the table" --markdown "$ROOT/examples/brief.md"

# A photo library in the room publishes an action; the agent invokes it through the
# broker rather than editing anything itself.
echo
echo "### Photos joins the room and publishes \"Publish album\""
"$BIN_ROOM" --endpoint "$SOCK" --workspace $ROOM_ID --name Photos provide \
  --actions "$ROOT/examples/photos-provider.json" >"$WORK/photos.out" 2>"$WORK/photos.log" &
PHOTOS_PID=$!
sleep 0.3
round "Claude: publish the launch album" --load "$WORK/doc.bin"
kill $PHOTOS_PID 2>/dev/null || true
echo "--- Photos received:"
sed 's/^/    /' "$WORK/photos.out"

# Last, because a reply stays addressed to the agent: a later agent would read it
# as the first instruction in the document.
round "Claude: book me a flight to Lisbon" --load "$WORK/doc.bin"

echo
echo "=== History and run records:"
"$BIN_ROOM" dump "$WORK/doc.bin" | sed 's/^/    /'
