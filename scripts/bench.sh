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
