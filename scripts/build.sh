#!/usr/bin/env bash
# Configures and builds the program with the given preset (default: release;
# the ci preset is the same build with every compiler warning an error).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
preset=${1:-release}
cd "$root"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
# A release build also makes the Debian package, build/PRESET/*.deb.
case $preset in
  release | ci) (cd "build/$preset" && cpack --config CPackConfig.cmake >/dev/null) ;;
esac
