#!/usr/bin/env bash
# The three programs' command lines: one row per case, with the exit status and a
# text the output must hold (standard output and standard error together). Usage
# errors are status 2 and name the option, value or subcommand at fault; run-time
# errors are status 1 and name the path or participant with the system's reason.
set -u
BROKER=$1
ROOM_BIN=$2
AGENT=$3
EXAMPLES=$4
W=67e55044-10b1-426f-9247-bb680e5fe0c8
. "$(dirname "$0")/lib.sh"
e2e_setup
unset VORN_SVC_COLLAB_FD VORN_PROVIDERS

# case STATUS TEXT PROGRAM ARGS...
case_() {
  local status=$1 text=$2
  shift 2
  timeout 20 "$@" >"$TMP/out" 2>&1 </dev/null
  local got=$?
  if [[ $got != "$status" ]] || ! grep -qF -- "$text" "$TMP/out"; then
    fail "$(basename "$1") ${*:2} -> status $got (want $status and \"$text\")"
    show out "$TMP/out"
  fi
}

printf '\x00\x01\xff binary' >"$TMP/binary.md"
mkdir "$TMP/folder.md"
MIL="is not a whole number of milliseconds from 0 to 9223372036854"

# --- vorn-agent
case_ 0 "vorn-agent 0.1.0" "$AGENT" --version
case_ 2 "unknown option --bogus" "$AGENT" --bogus
case_ 2 "unknown option --bogus" "$AGENT" --bogus --workspace $W
case_ 2 "--workspace is required" "$AGENT" --once
case_ 2 "expected a UUID" "$AGENT" --workspace nope
case_ 2 "expected a non-negative whole number of milliseconds" "$AGENT" --workspace $W --pace-ms -1
case_ 2 "must not be empty" "$AGENT" --workspace $W --name ""
case_ 1 "/no/such/socket" "$AGENT" --workspace $W --endpoint /no/such/socket
case_ 1 "give --endpoint" "$AGENT" --workspace $W
case_ 2 "--endpoint: must not be empty" "$AGENT" --workspace $W --endpoint ""
case_ 1 "Connection refused (os error 111): not a socket" "$AGENT" --workspace $W --endpoint "$TMP/binary.md"

# --- vorn-broker
case_ 0 "vorn-broker 0.1.0" "$BROKER" --version
case_ 2 "unknown option --bogus" "$BROKER" --bogus
case_ 2 "--socket is required" "$BROKER"
case_ 2 "--socket: must not be empty" "$BROKER" --socket ""
case_ 1 "$TMP/folder.md" "$BROKER" --socket "$TMP/folder.md"

# --- vorn-room
R=("$ROOM_BIN" --workspace $W)
case_ 0 "vorn-room 0.1.0" "$ROOM_BIN" --version
case_ 2 "unknown subcommand 'bogus'; the subcommands are host, provide, task, web, undo, dump" "$ROOM_BIN" bogus
case_ 2 "host, provide, task, web, undo, dump" "$ROOM_BIN"
case_ 2 "unknown option --bogus for host" "${R[@]}" host --bogus --markdown x
case_ 2 "'abc' $MIL" "${R[@]}" host --markdown x --exit-after-idle-ms abc
case_ 2 "'18446744073709551615' $MIL" "${R[@]}" host --markdown x --exit-after-idle-ms 18446744073709551615
case_ 2 "'-5' $MIL" "${R[@]}" task --agent A --title t --cancel-after-ms -5
case_ 2 "'nope' is not a UUID" "$ROOM_BIN" --workspace nope host --markdown x
case_ 2 "must not be empty" "${R[@]}" --name "" host --markdown x
case_ 2 "--chat needs --app so.vorn.chat" "${R[@]}" --app so.vorn.photos host --chat x
case_ 2 "--json-out applies to --chat and --photos" "${R[@]}" host --markdown x --json-out y
case_ 2 "--photos hosts no word-processor document: --type does not apply" "${R[@]}" host --photos x --type t
case_ 1 "read $TMP/missing.md: No such file or directory" "${R[@]}" --endpoint "$SOCK" host --markdown "$TMP/missing.md"
case_ 1 "read $TMP/folder.md: Is a directory" "${R[@]}" --endpoint "$SOCK" host --markdown "$TMP/folder.md"
case_ 1 "--markdown $TMP/binary.md is not UTF-8 text" "${R[@]}" --endpoint "$SOCK" host --markdown "$TMP/binary.md"
case_ 1 "connect to the broker at $TMP/none.sock" "${R[@]}" --endpoint "$TMP/none.sock" host --markdown "$EXAMPLES/brief.md"
case_ 1 "Connection refused: not a socket" "${R[@]}" --endpoint "$TMP/folder.md" host --markdown "$EXAMPLES/brief.md"
case_ 2 "--endpoint: must not be empty" "${R[@]}" --endpoint "" host --markdown "$EXAMPLES/brief.md"
case_ 1 "load the fixture $TMP/binary.md" "${R[@]}" --endpoint "$SOCK" host --chat "$TMP/binary.md"
case_ 1 "load $TMP/binary.md" "$ROOM_BIN" dump "$TMP/binary.md"
# Where the session's outputs go is checked before it starts, not after it ends.
case_ 1 "write $TMP/none/x.vwp: No such file or directory" "${R[@]}" --endpoint "$TMP/none.sock" host --markdown "$EXAMPLES/brief.md" --save "$TMP/none/x.vwp"
case_ 1 "write $TMP/folder.md: Is a directory" "${R[@]}" --endpoint "$TMP/none.sock" host --markdown "$EXAMPLES/brief.md" --markdown-out "$TMP/folder.md"
case_ 1 "read $TMP/missing.txt: No such file or directory" "${R[@]}" --endpoint "$TMP/none.sock" host --markdown "$EXAMPLES/brief.md" --script "$TMP/missing.txt"

# With a broker: what a room's participants are told.
start_broker "$BROKER"
# A saved chat dumps as its fixture's JSON.
"$ROOM_BIN" --endpoint "$SOCK" --workspace $W --name Chat host --chat "$EXAMPLES/chat.json" \
  --exit-after-idle-ms 200 --save "$TMP/chat.vwp" >/dev/null 2>&1 || fail "chat host"
case_ 0 '"name": "general"' "$ROOM_BIN" dump "$TMP/chat.vwp"
case_ 1 "--load $TMP/chat.vwp" "${R[@]}" --endpoint "$SOCK" host --load "$TMP/chat.vwp"
case_ 1 "(dump reads what --save wrote)" "$ROOM_BIN" dump "$EXAMPLES/brief.md"
# A task for an agent that is not in the room says so at once (and waits on).
timeout 3 "$ROOM_BIN" --endpoint "$SOCK" --workspace $W task --agent Nobody --title "t" >"$TMP/task.out" 2>&1
grep -q '"text":"Waiting for Nobody to join the room"' "$TMP/task.out" ||
  { fail "no word of the absent agent"; show task "$TMP/task.out"; }
# A providers file that is named but missing, and one that plain http would send the key
# off this machine through: a warning each, and no model reported live.
A=("$AGENT" --workspace $W --endpoint "$SOCK" --await-document-ms 200)
VORN_PROVIDERS=$TMP/none.json case_ 1 "path=$TMP/none.json" "${A[@]}"
cat >"$TMP/http.json" <<'JSON'
{"active": "p", "profiles": [{"key": "p", "label": "P", "endpoint": "http://models.example.com",
 "protocol": "messages", "api_key_env": "CLI_TEST_KEY", "selected_model": "m",
 "models": [{"id": "m", "label": "M"}]}]}
JSON
CLI_TEST_KEY=k VORN_PROVIDERS=$TMP/http.json case_ 1 "plain http only to this machine" "${A[@]}"
grep -q "live=false" "$TMP/out" || { fail "a refused provider was reported live"; show out "$TMP/out"; }

finish
