#!/usr/bin/env bash
# Runs clang-tidy 19 (which scripts/deps.sh installs) with the committed
# .clang-tidy over the project's own C++ sources, in parallel, with the
# compile commands of a build: build/ci by default, which
# `scripts/build.sh ci` makes. Every finding is an error (WarningsAsErrors).
#
#   scripts/tidy.sh [BUILD_DIR] [FILE_REGEX]
#
# FILE_REGEX, a pattern for the path below the repository, narrows the run,
# e.g. 'src/scheduler|tests/scheduler'; TIDY_JOBS sets how many run at once.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build/ci}
only=${2:-}
if [ ! -f "$build/compile_commands.json" ]; then
  echo "tidy: $build/compile_commands.json is missing; build first (scripts/build.sh ci)" >&2
  exit 2
fi
if ! command -v run-clang-tidy-19 >/dev/null; then
  echo "tidy: run-clang-tidy-19 is missing; run scripts/deps.sh" >&2
  exit 2
fi
# The project's own sources only: not the generated ones in the build folder.
root_pattern=$(printf '%s' "$root" | sed 's/[.[\*^$()+?{|]/\\&/g')
files="^$root_pattern/(${only:-src/|config/|packaging/|tests/|bench/})"
run-clang-tidy-19 -p "$build" -j "${TIDY_JOBS:-$(nproc)}" -quiet "$files" >"$build/tidy.log" 2>&1 && status=0 || status=$?
# Each finding with its place, once: a header's finding is reported by every
# file that includes it.
grep -E '^/.*: (warning|error): ' "$build/tidy.log" | sort -u || true
if [ "$status" -ne 0 ]; then
  count=$(grep -E '^/.*: (warning|error): ' "$build/tidy.log" | sort -u | wc -l)
  echo "tidy: $count findings (the whole output is in $build/tidy.log)"
  exit 1
fi
echo "tidy: no findings"
