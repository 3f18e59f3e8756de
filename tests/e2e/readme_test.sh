#!/usr/bin/env bash
# Runs the README's `sh` blocks in order, in one shell, the way a person pastes them
# after `make demo`: from a folder that holds the examples and the build tree, with a
# HOME of its own (a block writes ~/.config/vorn) and an API key typed at the prompt.
# The blocks come from the README itself, so the two cannot drift apart. Build steps
# (`make ...`) are left out: the tree is built.
set -u
SRC=$1
BUILD=$2
WORK=$(mktemp -d)
trap '[[ -n ${KEEP:-} ]] || rm -rf "$WORK"' EXIT
ln -s "$SRC/examples" "$WORK/examples"
ln -s "$BUILD" "$WORK/build"
mkdir "$WORK/home"

python3 - "$SRC/README.md" >"$WORK/readme.sh" <<'PY'
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
blocks = re.findall(r"^```sh\n(.*?)^```$", text, re.S | re.M)
if not blocks:
    sys.exit("the README has no sh blocks")
for number, block in enumerate(blocks, 1):
    print(f'echo "### README block {number}" >&2')
    for line in block.splitlines():
        if not re.match(r"\s*make\b", line):
            print(line)
PY
[[ $? == 0 ]] || exit 1

cd "$WORK" || exit 1
env -u VORN_PROVIDERS -u XDG_CONFIG_HOME -u VORN_SVC_COLLAB_FD HOME="$WORK/home" \
  timeout 300 bash -euo pipefail readme.sh <<<"not-a-real-key" >"$WORK/out" 2>&1
status=$?
if [[ $status != 0 ]]; then
  echo "FAIL: the README's blocks stopped with status $status"
  tail -40 "$WORK/out"
  exit 1
fi
# What the blocks show must be what the README says they show.
grep -q "| Ada | Copy |" "$WORK/out" || { echo "FAIL: no table"; tail -40 "$WORK/out"; exit 1; }
grep -q "Welcome screen copy" "$WORK/out" || { echo "FAIL: the bullets' table is missing"; exit 1; }
grep -q '"favorite": true' "$WORK/out" || { echo "FAIL: no favourite"; tail -40 "$WORK/out"; exit 1; }
echo "all passed"
