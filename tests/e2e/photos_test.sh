#!/usr/bin/env bash
# A word-processor host and a photos host in one room: instructions decided by the
# keyword vocabulary change the shared photo library, and an action the library
# rejects is answered in the document with its message while the library stays as
# it was.
set -u
ROOM=3e2a7c1d-5b4f-4e8a-9c6d-1f0e2d3c4b5a
. "$(dirname "$0")/lib.sh"
e2e_room_programs "$@"

A=photos.photo:aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa
B=photos.photo:bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
photo() { # id name content
  printf '{"id":"%s","image":{"path":"/pictures/%s.jpg","name":"%s","width":4000,"height":3000,"content":"%s"},"favorite":false,"folder":null,"people":[],"tags":[],"captured_at":null,"location":null,"analysis":null}' \
    "$1" "$2" "$2" "$3"
}
cat >"$TMP/library.json" <<JSON
{"library": {"photos": [$(photo "$A" Beach "${A#photos.photo:}"), $(photo "$B" Hill "${B#photos.photo:}")],
             "albums": [{"id": "photos.album:trip", "name": "Trip", "photo_ids": ["$A"]}]},
 "image": null, "edits": null}
JSON
printf '# Photos\n\nNotes about the trip.\n' >"$TMP/notes.md"

start_broker "$BROKER"

# One round: a photos host seeded from $1, a word-processor host that types the
# instruction $2 once the agent has joined, and the agent deciding by keywords.
# Leaves $TMP/$3.json (the library written back) and $TMP/$3.dump (the document).
round() {
  local fixture=$1 instruction=$2 name=$3
  "$ROOM_BIN" --endpoint "$SOCK" --workspace "$ROOM" --app so.vorn.photos --name Photos host \
    --photos "$fixture" --exit-after-idle-ms 3500 --json-out "$TMP/$name.json" \
    >"$TMP/$name.photos.log" 2>&1 &
  local photos_pid=$!
  e2e_track "$photos_pid"
  "$ROOM_BIN" --endpoint "$SOCK" --workspace "$ROOM" --record "file:$name" --name Host host \
    --markdown "$TMP/notes.md" --type "$instruction" --type-after-ms 1500 \
    --exit-after-idle-ms 3500 --save "$TMP/$name.doc" >"$TMP/$name.host.log" 2>&1 &
  local host_pid=$!
  e2e_track "$host_pid"
  for _ in $(seq 100); do
    grep -q "hosting the document" "$TMP/$name.photos.log" &&
      grep -q "hosting the document" "$TMP/$name.host.log" && break
    sleep 0.1
  done
  VORN_LOG=info timeout 30 "$AGENT" --workspace "$ROOM" --endpoint "$SOCK" --record "file:$name" \
    --once --no-model --pace-ms 0 --await-document-ms 5000 >"$TMP/$name.out" 2>"$TMP/$name.err"
  local status=$?
  [[ $status == 0 ]] || { fail "$name: vorn-agent exited with $status"; show agent "$TMP/$name.out"; show err "$TMP/$name.err"; }
  grep -q "a second application's document joined the room.* app=photos" "$TMP/$name.out" ||
    { fail "$name: the agent holds no photos replica"; show agent "$TMP/$name.out"; }
  wait "$host_pid" || fail "$name: word-processor host exited with $?"
  wait "$photos_pid" || { fail "$name: photos host exited with $?"; show photos "$TMP/$name.photos.log"; }
  "$ROOM_BIN" dump "$TMP/$name.doc" >"$TMP/$name.dump" || fail "$name: dump"
}

# 1. Favouriting a photograph named in the instruction, then renaming an album
#    to a quoted name: both change the shared library, and the instruction goes.
round "$TMP/library.json" 'Claude: mark beach as a favorite and then rename the trip album to "Holidays"' changes
python3 - "$TMP/changes.json" "$A" "$B" <<'PY' || fail "changes: the library did not change as asked"
import json, sys
data = json.load(open(sys.argv[1]))
photos = {p["id"]: p for p in data["library"]["photos"]}
assert photos[sys.argv[2]]["favorite"] is True, photos[sys.argv[2]]
assert photos[sys.argv[3]]["favorite"] is False, photos[sys.argv[3]]
albums = data["library"]["albums"]
assert [a["name"] for a in albums] == ["Holidays"], albums
assert albums[0]["photo_ids"] == [sys.argv[2]], albums
PY
grep -c "performed a discovered operation id=photos\." "$TMP/changes.out" | grep -qx 2 ||
  { fail "changes: the agent did not perform two photos operations"; show agent "$TMP/changes.out"; }
grep -qi "claude:" "$TMP/changes.dump" && { fail "changes: the instruction stayed"; show dump "$TMP/changes.dump"; }
grep -q "applied change .* by Claude" "$TMP/changes.photos.log" ||
  { fail "changes: the photos host merged no change by the agent"; show photos "$TMP/changes.photos.log"; }

# 2. A name the library refuses (longer than 256 characters): the agent answers with
#    the action's own message and the library is what it was.
LONG=$(printf 'n%.0s' $(seq 300))
round "$TMP/library.json" "Claude: rename the trip album to \"$LONG\"" refused
grep -qx "Claude: I couldn't do that - an album needs a name" "$TMP/refused.dump" ||
  { fail "refused: no reply with the library's message"; show dump "$TMP/refused.dump"; show agent "$TMP/refused.out"; }
python3 - "$TMP/refused.json" "$TMP/library.json" <<'PY' || fail "refused: the library changed"
import json, sys
after, before = json.load(open(sys.argv[1])), json.load(open(sys.argv[2]))
assert after["library"] == before["library"], (after["library"], before["library"])
PY
grep -q "applied change" "$TMP/refused.photos.log" &&
  { fail "refused: the photos host received a change"; show photos "$TMP/refused.photos.log"; }

finish
