#!/usr/bin/env bash
# Builds the libFuzzer targets (the fuzz preset, clang) and runs each one
# over its committed corpus under fuzz/corpus/ and then on for a short while
# (FUZZ_SECONDS, default 20), so that a crash or sanitizer report on any
# committed input, or one found quickly, fails the run. Inputs the run finds
# go to a temporary folder; the committed corpus stays as it is.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${FUZZ_SECONDS:-20}
cd "$root"
extra=()
# CI turns every compiler warning into an error.
if [ "${CI:-}" = true ]; then extra+=(-DTZ_WARNINGS_AS_ERRORS=ON); fi
cmake --preset fuzz "${extra[@]}" >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
for corpus in "$root"/fuzz/corpus/*/; do
  name=$(basename "$corpus")
  mkdir -p "$work/$name"
  # A single input that runs for longer than -timeout counts as a hang.
  if "$root/build/fuzz/fuzz/$name" -max_total_time="$seconds" -timeout=25 -print_final_stats=1 \
      -artifact_prefix="$work/$name-" "$work/$name" "$corpus" >"$work/$name.log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$name.log")
    echo "fuzz: $name passed ($runs runs)"
  else
    echo "fuzz: $name FAILED"
    tail -n 80 "$work/$name.log"
    failed=$((failed + 1))
  fi
done
[ "$failed" -eq 0 ]
