#!/usr/bin/env bash
# Configures and builds the program with the given preset (default: release).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
preset=${1:-release}
cd "$root"
extra=()
# CI turns every compiler warning into an error.
if [ "${CI:-}" = true ]; then extra+=(-DTZ_WARNINGS_AS_ERRORS=ON); fi
cmake --preset "$preset" "${extra[@]}" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
# A release build also makes the Debian package, build/PRESET/*.deb.
case $preset in
  release | ci) (cd "build/$preset" && cpack --config CPackConfig.cmake >/dev/null) ;;
esac
