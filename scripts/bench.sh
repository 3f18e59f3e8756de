#!/usr/bin/env bash
# Runs every benchmark binary built in the given build folder (default build-bench).
set -euo pipefail
BUILD=${1:-build-bench}
for b in "$BUILD"/bench/*; do
  if [[ -x "$b" && -f "$b" ]]; then
    echo "== $(basename "$b")"
    "$b"
  fi
done
# The room page in headless Chromium (needs the chromium packages; Debian's python3).
if [[ -x /usr/bin/chromium && -x /usr/bin/chromedriver ]]; then
  echo "== room_page_bench"
  /usr/bin/python3 "$(dirname "$0")/../bench/room_page_bench.py" "$BUILD"
fi
