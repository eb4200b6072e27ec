#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it, with the local
# stand-in for the maker's version service beside it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/deps.sh"
"$root/scripts/build.sh" release

service_pid=
if [ -f "$root/tools/maker-service/server.mjs" ]; then
  echo "run: starting the stand-in for the maker's version service on 127.0.0.1:53270"
  node "$root/tools/maker-service/server.mjs" &
  service_pid=$!
fi
trap '[ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null || true' EXIT
"$root/build/release/TavrelZil"
