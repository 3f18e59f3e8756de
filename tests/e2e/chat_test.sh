#!/usr/bin/env bash
# A room with a chat host and a word-processor host. The agent joins first, so the
# chat's announcement reaches it before the word-processor document and becomes a
# chat replica. The instruction posts into #general and unarchives #random through
# the chat's own actions; the chat host merges both and the instruction is removed.
set -u
ROOM=7e3f1b2a-4c5d-4e6f-8a9b-0c1d2e3f4a5b
. "$(dirname "$0")/lib.sh"
e2e_room_programs "$@"

cat >"$TMP/chat.json" <<'JSON'
{
  "workspaces": [{"id": "w1", "name": "Team", "glyph": "T", "color_idx": 1, "order": 0}],
  "users": [{"id": "u1", "name": "Bea", "initials": "B", "color_idx": 2, "status": "", "agent": false},
            {"id": "u2", "name": "Claude", "initials": "C", "color_idx": 3, "status": "", "agent": true}],
  "categories": [],
  "channels": [{"id": "c1", "workspace": "w1", "category": "", "name": "general", "topic": "",
                "kind": "text", "order": 0, "archived": false},
               {"id": "c2", "workspace": "w1", "category": "", "name": "random", "topic": "",
                "kind": "text", "order": 1, "archived": true}],
  "messages": {"c1": [{"id": "m1", "author": "u1", "ts": 1765000000, "text": "morning", "parent": ""}]}
}
JSON
cat >"$TMP/doc.md" <<'MD'
# Plan

Claude: post "hello team @bea" in general and then unarchive random

Below.
MD

start_broker "$BROKER"

VORN_LOG=info timeout 30 "$AGENT" --workspace "$ROOM" --endpoint "$SOCK" --once --no-model \
  --pace-ms 0 --await-document-ms 10000 >"$TMP/agent.out" 2>"$TMP/agent.err" &
AGENT_PID=$!
e2e_track "$AGENT_PID"
for _ in $(seq 100); do grep -q "joined the room" "$TMP/agent.out" && break; sleep 0.1; done

"$ROOM_BIN" --endpoint "$SOCK" --workspace "$ROOM" --app so.vorn.chat --name Chat host \
  --chat "$TMP/chat.json" --exit-after-idle-ms 6000 --json-out "$TMP/chat.out.json" \
  >"$TMP/chat.log" 2>&1 &
CHAT_PID=$!
e2e_track "$CHAT_PID"
for _ in $(seq 100); do grep -q "a second application's document joined the room" "$TMP/agent.out" && break; sleep 0.1; done
grep -q "INFO vorn_agent::session: a second application's document joined the room app=chat" \
  "$TMP/agent.out" || { fail "the chat did not become a replica"; show agent "$TMP/agent.out"; }

"$ROOM_BIN" --endpoint "$SOCK" --workspace "$ROOM" --name Host host --markdown "$TMP/doc.md" \
  --exit-after-idle-ms 3000 --save "$TMP/out.doc" >"$TMP/host.log" 2>&1 &
HOST_PID=$!
e2e_track "$HOST_PID"
started=$(date +%s)

wait "$AGENT_PID"
status=$?
[[ $status == 0 ]] || { fail "vorn-agent exited with $status"; show agent "$TMP/agent.out"; show err "$TMP/agent.err"; }
grep -q "INFO vorn_agent::session: received the document" "$TMP/agent.out" ||
  fail "no 'received the document' event"
wait "$HOST_PID" || fail "host exited with $?"
wait "$CHAT_PID" || fail "chat host exited with $?"
finished=$(date +%s)

"$ROOM_BIN" dump "$TMP/out.doc" >"$TMP/out.dump" || fail "dump"
grep -q "Claude:" "$TMP/out.dump" && { fail "the instruction (or a reply) is still there"; show dump "$TMP/out.dump"; }
grep -qx "Below." "$TMP/out.dump" || fail "the text below the instruction changed"

[[ -s $TMP/chat.out.json ]] || { fail "no chat json"; show chat "$TMP/chat.log"; finish; }
python3 - "$TMP/chat.out.json" "$started" "$finished" <<'PY' || { fail "chat document"; show chat "$TMP/chat.log"; show agent "$TMP/agent.out"; }
import json, re, sys
doc = json.load(open(sys.argv[1]))
started, finished = int(sys.argv[2]), int(sys.argv[3])
general = doc["messages"]["c1"]
assert len(general) == 2, general
m = general[1]
assert m["text"] == "hello team @bea", m
assert m["author"] == "", m
assert re.fullmatch(r"m_[0-9a-f]{32}", m["id"]), m
assert started - 5 <= m["ts"] <= finished + 5, (m["ts"], started, finished)
assert m["mentions"] == [{"user": "u1", "start": 11, "len": 4, "is_agent": False}], m["mentions"]
assert m["parent"] == "" and m["edited"] is False, m
random = [c for c in doc["channels"] if c["id"] == "c2"][0]
assert random["archived"] is False, random
PY
finish
