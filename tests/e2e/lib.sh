# Shared by the process-level tests: a private folder, failure counting and a
# broker on a socket in that folder. Source it after setting `set -u`.
#
#   e2e_setup            TMP (0700) and SOCK; removes TMP on exit unless KEEP is set
#   e2e_track PID        kills PID on exit if it is still running
#   start_broker BIN     starts BIN on SOCK, logs to $TMP/broker.log, waits for it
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
