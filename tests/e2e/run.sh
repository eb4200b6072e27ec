#!/usr/bin/env bash
# Runs every end-to-end test against the built program, one file at a time:
# each test file starts its own display, bus, sound server and program.
#
#   tests/e2e/run.sh [path/to/TavrelZil]
#
# Without an argument the binary is TZ_BINARY, or else the newest
# build*/TavrelZil of the tree.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)

binary=${1:-${TZ_BINARY:-}}
if [ -z "$binary" ]; then
  binary=$(ls -t "$root"/build*/TavrelZil "$root"/build*/*/TavrelZil 2>/dev/null | head -n 1 || true)
fi
if [ -z "$binary" ] || [ ! -x "$binary" ]; then
  echo "e2e: no TavrelZil binary; build it or pass its path" >&2
  exit 2
fi
export TZ_BINARY=$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")

shopt -s nullglob
tests=("$here"/*.test.mjs)
exec node --test --test-concurrency=1 "${tests[@]}"
