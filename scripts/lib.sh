# shellcheck shell=bash disable=SC2034  # sourced: the scripts use what it sets
# What the scripts share: where a build's programs are, the room they use and a broker
# on a private socket. Source it after setting BUILD.
#
#   start_broker SOCK LOG   starts the broker on SOCK in the background (its pid in
#                           BROKER_PID), logging to LOG, and waits up to 5 s for it

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BIN_AGENT="$BUILD/apps/agent/vorn-agent"
BIN_BROKER="$BUILD/tools/broker/vorn-broker"
BIN_ROOM="$BUILD/tools/room/vorn-room"
ROOM_ID=67e55044-10b1-426f-9247-bb680e5fe0c8

start_broker() {
  local sock=$1 log=$2
  "$BIN_BROKER" --socket "$sock" >"$log" 2>&1 &
  BROKER_PID=$!
  for _ in $(seq 100); do [[ -S $sock ]] && return 0; sleep 0.05; done
  echo "Error: the broker did not start:" >&2
  cat "$log" >&2
  return 1
}
