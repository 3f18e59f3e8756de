#!/usr/bin/env bash
# Exit statuses and output streams of vorn-agent before it reaches a broker.
set -u
AGENT=$1
ROOM=67e55044-10b1-426f-9247-bb680e5fe0c8
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
failures=0
passed=0

# expect STATUS STDERR_PREFIX STDOUT_EMPTY(yes|no) -- ARGS...
expect() {
  local status=$1 prefix=$2 out_empty=$3
  shift 4
  "$AGENT" "$@" >"$TMP/out" 2>"$TMP/err" </dev/null
  local got=$?
  local ok=1
  [[ $got == "$status" ]] || ok=0
  [[ -z $prefix || $(head -c ${#prefix} "$TMP/err") == "$prefix" ]] || ok=0
  if [[ $out_empty == yes && -s $TMP/out ]]; then ok=0; fi
  if ((ok)); then
    passed=$((passed + 1))
  else
    failures=$((failures + 1))
    echo "FAIL: vorn-agent $* -> status $got (want $status)"
    sed 's/^/  stderr: /' "$TMP/err" | head -5
  fi
}

unset VORN_SVC_COLLAB_FD
expect 2 "" yes -- 
expect 2 "" yes -- --workspace nope
expect 2 "" yes -- --workspace $ROOM --pace-ms -1
expect 2 "" yes -- --workspace $ROOM --bogus
expect 0 "" no -- --help
expect 0 "" no -- -h
expect 1 "Error: connect to typed endpoint at /no/such/socket" yes -- --workspace $ROOM --endpoint /no/such/socket
expect 1 "Error: connect through VORN_SVC_COLLAB_FD" yes -- --workspace $ROOM
VORN_SVC_COLLAB_FD=notanumber expect 1 "Error: connect through VORN_SVC_COLLAB_FD" yes -- --workspace $ROOM

"$AGENT" --help | grep -q "Bounds the retries too" || { echo "FAIL: --help lacks the long text"; failures=$((failures + 1)); }
"$AGENT" -h | grep -q "Bounds the retries too" && { echo "FAIL: -h shows the long text"; failures=$((failures + 1)); }

echo "$passed passed, $failures failed"
((failures == 0))
