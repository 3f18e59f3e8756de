#!/usr/bin/env bash
# Applications hosted before the agent joins reach it as if they had announced
# themselves after: in every order of chat host, photos host and word-processor host
# before the agent, the agent holds both replicas and acts on both.
set -u
BROKER=$1
ROOM_BIN=$2
AGENT=$3
EXAMPLES=$4
. "$(dirname "$0")/lib.sh"
e2e_setup
start_broker "$BROKER"

INSTRUCTION='Claude: post "Order: chat first" in general and then rename the trip album to "Late Lisbon"'

# One round: the three hosts started in the order given, each joined before the next
# starts, then the agent.
round() {
  local room
  room=$(cat /proc/sys/kernel/random/uuid)
  local name=$*
  name=${name// /-}
  local pids=()
  for host in "$@"; do
    local args=()
    case $host in
      chat) args=(--name Chat host --chat "$EXAMPLES/chat.json" --json-out "$TMP/$name.chat.json") ;;
      photos) args=(--name Photos host --photos "$EXAMPLES/library.json" --json-out "$TMP/$name.photos.json") ;;
      doc) args=(host --markdown "$EXAMPLES/brief.md" --type "$INSTRUCTION") ;;
    esac
    "$ROOM_BIN" --endpoint "$SOCK" --workspace "$room" "${args[@]}" --exit-after-idle-ms 6000 \
      >"$TMP/$name.$host.out" 2>"$TMP/$name.$host.log" &
    pids+=($!)
    e2e_track $!
    for _ in $(seq 100); do grep -q "hosting the document" "$TMP/$name.$host.log" && break; sleep 0.05; done
  done
  timeout 30 "$AGENT" --workspace "$room" --endpoint "$SOCK" --once --no-model --pace-ms 0 \
    --await-document-ms 10000 >"$TMP/$name.agent" 2>&1 ||
    { fail "$name: the agent exited with $?"; show agent "$TMP/$name.agent"; }
  for pid in "${pids[@]}"; do wait "$pid" || fail "$name: a host exited with $?"; done
  grep -q '"text": "Order: chat first"' "$TMP/$name.chat.json" ||
    { fail "$name: nothing posted in the chat"; show agent "$TMP/$name.agent"; }
  grep -q '"name": "Late Lisbon"' "$TMP/$name.photos.json" ||
    { fail "$name: the album was not renamed"; show agent "$TMP/$name.agent"; }
}

round chat photos doc
round doc chat photos
round photos doc chat
finish
