#!/usr/bin/env bash
# Runs every fuzz target of a build for SECONDS over its kept corpus (fuzz/corpus/NAME),
# after replaying the inputs that once crashed it (fuzz/crashers/NAME). New inputs go
# to a scratch folder, not into the repository. Any crash or sanitizer report fails.
#
#   scripts/fuzz.sh BUILD_DIR SECONDS [TARGET...]
set -euo pipefail
build=$1
seconds=$2
shift 2
root=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for bin in "$build"/fuzz/*_fuzz; do targets+=("$(basename "$bin")"); done
fi

export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
failed=0
for target in "${targets[@]}"; do
  name=${target%_fuzz}
  bin=$build/fuzz/$target
  corpus=$root/fuzz/corpus/$name
  crashers=$root/fuzz/crashers/$name
  mkdir -p "$scratch/$name" "$scratch/$name.artifacts"
  echo "== $target (${seconds}s)"
  if [ -d "$crashers" ] && [ -n "$(ls -A "$crashers")" ]; then
    if ! "$bin" "$crashers"/* >"$scratch/$name.replay.log" 2>&1; then
      tail -40 "$scratch/$name.replay.log"
      echo "FAILED: $target on a kept crasher"
      failed=1
      continue
    fi
  fi
  dirs=("$scratch/$name")
  [ -d "$corpus" ] && dirs+=("$corpus")
  if ! "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$scratch/$name.artifacts/" "${dirs[@]}" >"$scratch/$name.log" 2>&1; then
    tail -40 "$scratch/$name.log"
    echo "FAILED: $target; its input:"
    ls "$scratch/$name.artifacts"
    for f in "$scratch/$name.artifacts"/*; do [ -f "$f" ] && base64 "$f" | head -20; done
    failed=1
    continue
  fi
  grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$scratch/$name.log" || true
done
exit $failed
