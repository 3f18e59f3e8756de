#!/usr/bin/env bash
# vorn-agent deciding through a model: a provider file points at vorn-fake-provider,
# which plays a scripted conversation and records every request it receives.
set -u
BROKER=$1
ROOM_BIN=$2
AGENT=$3
FAKE=$4
ROOM=7c1e2a90-3b4d-4e5f-8a6b-9c0d1e2f3a4b
KEY=sk-e2e-7d41b9c2f0a6
. "$(dirname "$0")/lib.sh"
e2e_setup
start_broker "$BROKER"

stop_provider() { kill "$FAKE_PID" 2>/dev/null; wait "$FAKE_PID" 2>/dev/null; }

# Hosts markdown $2 on record file:$1, runs the agent once (extra arguments after $2)
# and leaves $TMP/$1.out (agent log), $1.md (the document after) and $1.dump.
run_case() {
  local name=$1 md=$2
  shift 2
  "$ROOM_BIN" --endpoint "$SOCK" --workspace "$ROOM" --name Host --record "file:$name" host \
    --markdown "$md" --exit-after-idle-ms 2500 --save "$TMP/$name.doc" \
    --markdown-out "$TMP/$name.md" >"$TMP/$name.host" 2>&1 &
  local host=$!
  e2e_track "$host"
  for _ in $(seq 100); do grep -q "hosting the document" "$TMP/$name.host" && break; sleep 0.1; done
  VORN_PROVIDERS=$TMP/providers.json E2E_MODEL_KEY=$KEY VORN_LOG=trace timeout 60 "$AGENT" \
    --workspace "$ROOM" --endpoint "$SOCK" --record "file:$name" --once --pace-ms 0 \
    --await-document-ms 5000 "$@" >"$TMP/$name.out" 2>"$TMP/$name.err"
  local status=$?
  [[ $status == 0 ]] || { fail "$name: vorn-agent exited with $status"; show err "$TMP/$name.err"; }
  wait "$host" || fail "$name: host exited with $?"
  "$ROOM_BIN" dump "$TMP/$name.doc" >"$TMP/$name.dump" 2>&1 || fail "$name: dump"
}

expect_log() {  # name, pattern
  grep -q -- "$2" "$TMP/$1.out" || { fail "$1: no log line matching: $2"; show agent "$TMP/$1.out"; }
}

key_nowhere() {  # name
  local f
  for f in "$TMP/$1.out" "$TMP/$1.err" "$TMP/$1.md" "$TMP/$1.dump" "$TMP/$1.doc"; do
    [[ -e $f ]] && grep -qa -- "$KEY" "$f" && fail "$1: the key appears in $(basename "$f")"
  done
  grep -q '"key_in_body":true' "$TMP/requests.jsonl" && fail "$1: the key travelled in a body"
  grep -v "\"api_key\":\"$KEY\"" "$TMP/requests.jsonl" | grep -q . &&
    fail "$1: a request came without the key in x-api-key"
  true
}

# Milliseconds between the agent's "received the document" and its decision.
decision_ms() {
  local start end
  start=$(grep -m1 "received the document" "$TMP/$1.out" | cut -d' ' -f1)
  end=$(grep -m1 "decided_by=" "$TMP/$1.out" | cut -d' ' -f1)
  echo $(( ($(date -d "$end" +%s%N) - $(date -d "$start" +%s%N)) / 1000000 ))
}

owners_table "$TMP/grid.in.md" "Claude: one more line in that grid please"

# 1. The model lists, describes and plans an operation the keywords would not find.
cat >"$TMP/grid.json" <<'JSON'
[ {"body": {"content": [
     {"type": "text", "text": "Let me see what the document offers."},
     {"type": "tool_use", "id": "call_1", "name": "list_operations",
      "input": {"application": "word-processor", "search": "row"}}],
   "stop_reason": "tool_use", "usage": {"input_tokens": 900, "output_tokens": 40}}},
  {"expect_results_for": ["call_1"],
   "body": {"content": [{"type": "tool_use", "id": "call_2", "name": "describe_operation",
                         "input": {"operation": "{{enum:append-row}}"}}],
            "stop_reason": "tool_use"}},
  {"expect_results_for": ["call_2"],
   "body": {"content": [{"type": "tool_use", "id": "call_3", "name": "plan",
      "input": {"steps": [{"operation": "{{enum:append-row}}", "arguments": {}}],
                "why": "the grid is the owners table", "then": null}}],
            "stop_reason": "tool_use"}} ]
JSON
start_provider "$TMP/grid.json"
run_case grid "$TMP/grid.in.md"
expect_log grid "INFO vorn_agent::session: claude-opus-5: the grid is the owners table block=.* asked=one more line in that grid please steps=1 .*decided_by=model live=true"
expect_log grid "DEBUG vorn_model_gateway: model call model=model-x attempt=1 status=200 duration_ms=[0-9]* input_tokens=900 output_tokens=40"
[[ $(grep -c "^|" "$TMP/grid.md") == 4 ]] || { fail "grid: the table did not gain a row"; show md "$TMP/grid.md"; }
[[ $(wc -l <"$TMP/requests.jsonl") == 3 ]] || fail "grid: expected 3 requests"
head -1 "$TMP/requests.jsonl" | grep -q '"version":"2023-06-01","content_type":"application/json","valid_json":true,"members":\["model","max_tokens","system","tools","messages"\],"max_tokens":4096,"enum":\["none"\]' ||
  { fail "grid: the first request"; show req "$TMP/requests.jsonl"; }
sed -n 2p "$TMP/requests.jsonl" | grep -q '"enum":\["none",[^]]*"word-processor.table:[^"]*#append-row"' ||
  { fail "grid: the enum did not grow"; show req "$TMP/requests.jsonl"; }
grep -q "unexpected_request" "$TMP/grid.out" && fail "grid: a tool result answered the wrong call"
key_nowhere grid
stop_provider

# 2. The model plans the table recipe: the bullets above become a table.
cat >"$TMP/bullets.in.md" <<'MD'
# Team

- Ada — Copy
- Grace — Layout

Claude: a grid of that list would be nicer
MD
cat >"$TMP/recipe.json" <<'JSON'
[ {"body": {"content": [{"type": "tool_use", "id": "r1", "name": "list_operations",
                         "input": {"search": "bullets"}}]}},
  {"expect_results_for": ["r1"],
   "body": {"content": [{"type": "tool_use", "id": "r2", "name": "plan",
      "input": {"steps": [{"operation": "table", "arguments": {}}], "why": "the list reads as rows",
                "then": null}}]}} ]
JSON
start_provider "$TMP/recipe.json"
run_case bullets "$TMP/bullets.in.md"
expect_log bullets "claude-opus-5: the list reads as rows .*decided_by=model live=true"
grep -q "^| Ada | Copy |" "$TMP/bullets.md" && grep -q "^| Grace | Layout |" "$TMP/bullets.md" ||
  { fail "bullets: no table with the split rows"; show md "$TMP/bullets.md"; }
grep -q "^- Ada" "$TMP/bullets.md" && fail "bullets: the bullets stayed"
stop_provider

# 3. A plan naming an id no listing returned: keywords decide.
cat >"$TMP/unreturned.json" <<'JSON'
[ {"body": {"content": [{"type": "tool_use", "id": "u1", "name": "plan",
     "input": {"steps": [{"operation": "word-processor.document#save", "arguments": {}}],
               "why": "w", "then": null}}]}} ]
JSON
start_provider "$TMP/unreturned.json"
run_case unreturned "$TMP/grid.in.md"
expect_log unreturned 'INFO vorn_agent::session: the call failed: named "word-processor.document#save", which no listing in this conversation returned .*decided_by=keywords live=false'
stop_provider

# 4. A plan step that does not bind: keywords decide.
cat >"$TMP/unbound.json" <<'JSON'
[ {"body": {"content": [{"type": "tool_use", "id": "b1", "name": "list_operations",
                         "input": {"search": "save"}}]}},
  {"body": {"content": [{"type": "tool_use", "id": "b2", "name": "plan",
     "input": {"steps": [{"operation": "{{enum:#save-as}}", "arguments": {"path": 5}}],
               "why": "w", "then": null}}]}} ]
JSON
start_provider "$TMP/unbound.json"
run_case unbound "$TMP/grid.in.md"
expect_log unbound "INFO vorn_agent::session: answered Unusable(.*), which the app does not export .*decided_by=keywords"
stop_provider

# The provider script $TMP/NAME.json never gives an answer: keywords decide within the
# model's budget plus a margin, and the agent logs PATTERN.
expect_bounded() { # NAME PATTERN
  start_provider "$TMP/$1.json"
  run_case "$1" "$TMP/grid.in.md" --model-timeout-ms 1500
  expect_log "$1" "$2"
  local took
  took=$(decision_ms "$1")
  ((took < 1500 + 500)) || fail "$1: the decision took ${took} ms"
  stop_provider
}

# 5. A provider that never answers: keywords decide within the budget plus a margin.
cat >"$TMP/silent.json" <<'JSON'
[ {"delay_ms": 60000, "repeat": true, "body": {}} ]
JSON
expect_bounded silent "INFO vorn_agent::session: the call failed: the call timed out .*decided_by=keywords"

# 6. Overloaded forever: the same bound.
cat >"$TMP/overloaded.json" <<'JSON'
[ {"status": 529, "repeat": true,
   "body": {"type": "error", "error": {"type": "overloaded_error", "message": "Overloaded"}}} ]
JSON
expect_bounded overloaded "the call failed: the provider answered HTTP 529: Overloaded (overloaded_error) .*decided_by=keywords"

# 7. 529, then an answer: one model decision.
cat >"$TMP/retry.json" <<'JSON'
[ {"status": 529, "body": {"type": "error", "error": {"type": "overloaded_error", "message": "Overloaded"}}},
  {"body": {"content": [{"type": "tool_use", "id": "t1", "name": "list_operations",
                         "input": {"search": "append-row"}}]}},
  {"body": {"content": [{"type": "tool_use", "id": "t2", "name": "plan",
     "input": {"steps": [{"operation": "{{enum:append-row}}", "arguments": {}}],
               "why": "after a retry", "then": null}}]}} ]
JSON
start_provider "$TMP/retry.json"
run_case retry "$TMP/grid.in.md" --model-timeout-ms 3000
expect_log retry "claude-opus-5: after a retry .*decided_by=model"
expect_log retry "model call model=model-x attempt=2 status=200"
stop_provider

# 8. 401: the status and the provider's message, and the key nowhere.
cat >"$TMP/denied.json" <<'JSON'
[ {"status": 401, "repeat": true,
   "body": {"type": "error", "error": {"type": "authentication_error", "message": "invalid x-api-key"}}} ]
JSON
start_provider "$TMP/denied.json"
run_case denied "$TMP/grid.in.md"
expect_log denied "INFO vorn_agent::session: the call failed: the provider answered HTTP 401: invalid x-api-key (authentication_error) .*decided_by=keywords"
grep -q "the call failed: the provider answered HTTP 401" "$TMP/denied.dump" ||
  { fail "denied: the run record lacks the reason"; show dump "$TMP/denied.dump"; }
key_nowhere denied
stop_provider

# 9. A provider file without the key: INFO naming the variable, keywords decide.
start_provider "$TMP/denied.json"
"$ROOM_BIN" --endpoint "$SOCK" --workspace "$ROOM" --name Host --record file:nokey host \
  --markdown "$TMP/grid.in.md" --exit-after-idle-ms 2000 >/dev/null 2>&1 &
e2e_track $!
VORN_PROVIDERS=$TMP/providers.json VORN_LOG=info timeout 30 "$AGENT" --workspace "$ROOM" \
  --endpoint "$SOCK" --record file:nokey --once --pace-ms 0 --await-document-ms 5000 \
  >"$TMP/nokey.out" 2>&1 || fail "nokey: vorn-agent exited with $?"
expect_log nokey 'INFO vorn_agent::session: the model provider has no key; .* variable=Some("E2E_MODEL_KEY")'
expect_log nokey "INFO vorn_agent::session: no api key .*decided_by=keywords"
[[ -s $TMP/requests.jsonl ]] && fail "nokey: a request was sent without a key"
stop_provider

finish
