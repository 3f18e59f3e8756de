# Shared by the process-level tests: a private folder, failure counting and a
# broker on a socket in that folder. Source it after setting `set -u`.
#
#   e2e_setup            TMP (0700) and SOCK; removes TMP on exit unless KEEP is set
#   e2e_room_programs BROKER ROOM_BIN AGENT ...
#                        names the room's programs from the first three arguments, then
#                        e2e_setup
#   e2e_track PID        kills PID on exit if it is still running
#   start_broker BIN     starts BIN on SOCK, logs to $TMP/broker.log, waits for it
#   wait_for PATTERN FILE [TENTHS]
#                        waits up to TENTHS tenths of a second (100) for PATTERN in FILE
#   start_provider SCRIPT
#                        starts the fake model provider $FAKE (key $KEY) on SCRIPT,
#                        recording to $TMP/requests.jsonl (its pid in FAKE_PID), and
#                        writes $TMP/providers.json naming it
#   owners_table FILE [INSTRUCTION]
#                        writes the "# Owners" heading and its one-row table to FILE,
#                        then INSTRUCTION as a paragraph of its own
#   fail TEXT            counts one failure
#   show NAME FILE       the last 20 lines of FILE, each prefixed with NAME
#   finish               prints the verdict and exits with it

failures=0
E2E_PIDS=()

e2e_cleanup() {
  local pid
  for pid in "${E2E_PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  [[ -n ${KEEP:-} ]] || rm -rf "$TMP"
}

e2e_setup() {
  TMP=$(mktemp -d)
  chmod 700 "$TMP"
  SOCK=$TMP/broker.sock
  trap e2e_cleanup EXIT
}

e2e_room_programs() {
  BROKER=$1
  ROOM_BIN=$2
  AGENT=$3
  e2e_setup
}

e2e_track() { E2E_PIDS+=("$1"); }

start_broker() {
  "$1" --socket "$SOCK" >"$TMP/broker.log" 2>&1 &
  BROKER_PID=$!
  e2e_track "$BROKER_PID"
  local _
  for _ in $(seq 50); do [[ -S $SOCK ]] && return 0; sleep 0.1; done
  echo "FAIL: the broker did not start"
  exit 1
}

wait_for() {
  for _ in $(seq "${3:-100}"); do grep -qs "$1" "$2" && return 0; sleep 0.1; done
  return 1
}

start_provider() {
  rm -f "$TMP/port" "$TMP/requests.jsonl"
  FAKE_PROVIDER_KEY=$KEY "$FAKE" --script "$1" --record "$TMP/requests.jsonl" \
    --port-file "$TMP/port" >"$TMP/fake.log" 2>&1 &
  FAKE_PID=$!
  e2e_track "$FAKE_PID"
  for _ in $(seq 50); do [[ -s $TMP/port ]] && break; sleep 0.1; done
  cat >"$TMP/providers.json" <<JSON
{ "active": "fake",
  "profiles": [ { "key": "fake", "label": "Fake provider",
      "endpoint": "http://127.0.0.1:$(cat "$TMP/port")", "protocol": "messages",
      "tool_discovery": true, "api_key_env": "E2E_MODEL_KEY",
      "selected_model": "model-x", "models": [ { "id": "model-x", "label": "Model X" } ] } ] }
JSON
}

owners_table() {
  printf '# Owners\n\n| Owner | Task |\n| --- | --- |\n| Ada | Copy |\n' >"$1"
  [[ -z ${2:-} ]] || printf '\n%s\n' "$2" >>"$1"
}

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

show() { sed "s/^/  $1: /" "$2" | tail -20; }

finish() {
  if ((failures > 0)); then
    echo "$failures failure(s)"
    exit 1
  fi
  echo "all passed"
  exit 0
}
