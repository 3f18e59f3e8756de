#!/usr/bin/env bash
# Model-free instructions that insert a block: the block lands where the instruction
# paragraph was, the instruction leaves, nothing else moves or splits, and the agent
# acts once.
set -u
ROOM=3e9a1c55-2b7d-4f0e-9a61-5c8d7e6f1a2b
. "$(dirname "$0")/lib.sh"
e2e_room_programs "$@"
start_broker "$BROKER"

# run_case NAME: hosts $TMP/NAME.md on record file:NAME, runs one agent --once against
# it, and leaves $TMP/NAME.json (the saved document's blocks) and $TMP/NAME.out.
run_case() {
  local name=$1 host status
  "$ROOM_BIN" --endpoint "$SOCK" --workspace "$ROOM" --name Writer --record "file:$name" host \
    --markdown "$TMP/$name.md" --exit-after-idle-ms 1500 --save "$TMP/$name.doc" \
    >"$TMP/$name.host" 2>&1 &
  host=$!
  e2e_track "$host"
  for _ in $(seq 100); do grep -q "hosting the document" "$TMP/$name.host" && break; sleep 0.1; done
  VORN_LOG=info timeout 30 "$AGENT" --workspace "$ROOM" --endpoint "$SOCK" --record "file:$name" \
    --once --no-model --pace-ms 0 --await-document-ms 5000 >"$TMP/$name.out" 2>"$TMP/$name.err"
  status=$?
  [[ $status == 0 ]] || { fail "$name: vorn-agent exited with $status"; show err "$TMP/$name.err"; }
  wait "$host" || fail "$name: host exited with $?"
  "$ROOM_BIN" dump --json "$TMP/$name.doc" >"$TMP/$name.json" || fail "$name: dump"
}

# One line per block: a cell as "T{n} {row},{col} {text}" (tables numbered in order of
# appearance), a page break as "[break]" before the text.
layout() {
  jq -r '(reduce (.blocks[] | select(.kind == "cell") | .attrs.table) as $t ([];
            if index([$t]) then . else . + [$t] end)) as $tables
         | .blocks[]
         | if .kind == "cell" then
             .attrs.table as $t
             | "T\(($tables | index([$t])) + 1) \(.attrs.row),\(.attrs.col) \(.text)"
           elif .attrs.page_break_before == true then "[break]\(.text)"
           else .text end' "$1"
}

expect_layout() {
  local name=$1
  shift
  printf '%s\n' "$@" >"$TMP/$name.want"
  layout "$TMP/$name.json" >"$TMP/$name.got"
  diff -u "$TMP/$name.want" "$TMP/$name.got" >"$TMP/$name.diff" ||
    { fail "$name: the document is not as expected"; show diff "$TMP/$name.diff"; }
}

# 1. A table in the middle of a document.
printf 'Opening words.\n\nMore words.\n\nClaude: put a table here\n\nClosing words.\n' >"$TMP/middle.md"
run_case middle
expect_layout middle "Opening words." "More words." "T1 0,0 " "T1 0,1 " "T1 1,0 " "T1 1,1 " \
  "Closing words."

# 2. A document that starts with a table: the new table does not break the old one.
cat >"$TMP/tablefirst.md" <<'MD'
| Name | Role |
| --- | --- |
| Ada | Lead |

Claude: insert table

Closing words.
MD
run_case tablefirst
expect_layout tablefirst "T1 0,0 Name" "T1 0,1 Role" "T1 1,0 Ada" "T1 1,1 Lead" \
  "T2 0,0 " "T2 0,1 " "T2 1,0 " "T2 1,1 " "Closing words."

# 3. A page break asked for in the first paragraph: the instruction's text does not move
#    into a new paragraph, and the agent acts on it once.
printf 'Claude: add a page break\n\nSecond page.\n' >"$TMP/break.md"
run_case break
expect_layout break "[break]" "Second page."
[[ $(grep -c "decided_by=" "$TMP/break.out") == 1 ]] ||
  { fail "break: the agent decided more than once"; show agent "$TMP/break.out"; }

finish
