#!/usr/bin/env bash
# Runs every fuzz target of a build for SECONDS over its kept corpus (fuzz/corpus/NAME),
# after replaying the inputs that once crashed it (fuzz/crashers/NAME), two targets at
# a time. New inputs go to a scratch folder, not into the repository. Any crash or
# sanitizer report fails; the failing input is printed (base64) for fuzz/crashers/NAME.
#
#   scripts/fuzz.sh BUILD_DIR SECONDS [TARGET...]
set -euo pipefail
build=$1
seconds=$2
shift 2
root=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for bin in "$build"/fuzz/*_fuzz; do targets+=("$(basename "$bin")"); done
fi

# fuzz_one TARGET: 0 when it survived; its log says why not.
fuzz_one() {
  local target=$1 name=${1%_fuzz}
  local bin=$build/fuzz/$target out=$scratch/$name
  local corpus=$root/fuzz/corpus/$name crashers=$root/fuzz/crashers/$name
  mkdir -p "$out/new" "$out/artifacts"
  if [ -d "$crashers" ] && [ -n "$(ls -A "$crashers")" ]; then
    if ! "$bin" "$crashers"/* >"$out/log" 2>&1; then
      echo "a kept crasher fails again" >>"$out/log"
      return 1
    fi
  fi
  local dirs=("$out/new")
  [ -d "$corpus" ] && dirs+=("$corpus")
  if ! "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$out/artifacts/" "${dirs[@]}" >"$out/log" 2>&1; then
    for f in "$out/artifacts"/*; do
      [ -f "$f" ] && { echo "input $(basename "$f") (base64):"; base64 "$f" | head -40; }
    done >>"$out/log"
    return 1
  fi
}

failed=0
pids=()
names=()
# Waits for the oldest run and reports it.
reap() {
  local target=${names[0]} log=$scratch/${names[0]%_fuzz}/log
  if wait "${pids[0]}"; then
    echo "ok      $target $(grep -ho 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') runs"
  else
    echo "FAILED  $target"
    tail -60 "$log"
    failed=1
  fi
  pids=("${pids[@]:1}")
  names=("${names[@]:1}")
}
for target in "${targets[@]}"; do
  fuzz_one "$target" &
  pids+=($!)
  names+=("$target")
  [ ${#pids[@]} -ge 2 ] && reap
done
while [ ${#pids[@]} -gt 0 ]; do reap; done
exit $failed
