#!/usr/bin/env bash
# The room in a browser: a broker on a private socket, `vorn-room web` hosting
# examples/brief.md, and vorn-agent watching the document (the model when a provider is
# configured, the keyword vocabulary otherwise). Prints the address to open and the
# agent's log; Ctrl-C stops everything.
#   VORN_ROOM_LISTEN   the page's address (default 127.0.0.1:0, a free loopback port)
#   VORN_ROOM_DOC      the markdown document to host (default examples/brief.md)
set -euo pipefail
BUILD=${1:-build}
. "$(dirname "$0")/lib.sh"
LISTEN=${VORN_ROOM_LISTEN:-127.0.0.1:0}
DOC=${VORN_ROOM_DOC:-$ROOT/examples/brief.md}

WORK=$(mktemp -d)
chmod 700 "$WORK"
SOCK="$WORK/broker.sock"
BROKER_PID=""
PIDS=()
cleanup() {
  trap - EXIT INT TERM
  local pid
  for pid in $BROKER_PID "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'echo; echo "Stopping the room."; exit 0' INT TERM

start_broker "$SOCK" "$WORK/broker.log"

"$BIN_ROOM" --endpoint "$SOCK" --workspace $ROOM_ID --name Writer web --markdown "$DOC" \
  --listen "$LISTEN" >"$WORK/web.out" 2>"$WORK/web.log" &
PIDS+=($!)
URL=""
for _ in $(seq 200); do
  URL=$(grep -m1 -o 'http://[^ ]*' "$WORK/web.out" 2>/dev/null || true)
  [[ -n $URL ]] && break
  sleep 0.05
done
[[ -n $URL ]] || { echo "Error: vorn-room web did not start:" >&2; cat "$WORK/web.log" >&2; exit 1; }

# A settle time that suits live typing: the agent acts once a paragraph has rested.
"$BIN_AGENT" --workspace $ROOM_ID --endpoint "$SOCK" --settle-ms 1500 --pace-ms 400 \
  >"$WORK/agent.log" 2>&1 &
PIDS+=($!)

cat <<TEXT

  The room is open. Open this address in a browser (it holds the page's access token):

    $URL

  Click at the end of a paragraph, press Enter and type an instruction, for example
    Claude: add a row to the table
  and watch the agent's pill, the Activity panel and the Runs list.
  Ctrl-C stops the broker, the page and the agent.

TEXT
tail -n +1 -f "$WORK/agent.log" | sed -u 's/^/  agent: /' &
PIDS+=($!)
wait "$BROKER_PID"
