#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every check and test:
# the committed source formats, clang-tidy, the native tests (CTest), a short
# run of each fuzz target over its corpus, the web application's type check,
# lint and tests (Vitest), and the end-to-end tests of the real program under
# Xvfb. It builds with the ci preset (build/ci): the release build with every
# compiler warning an error.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
"$root/scripts/deps.sh" || exit 1
"$root/scripts/build.sh" ci || exit 1

passed=0
failed=0
suite() {
  local name=$1
  shift
  echo "=== $name"
  if "$@"; then
    passed=$((passed + 1))
  else
    echo "=== $name FAILED"
    failed=$((failed + 1))
  fi
}

suite "format" "$root/scripts/check-format.sh"
suite "clang-tidy" "$root/scripts/tidy.sh" "$root/build/ci"
# Tests that need a display or a session bus get their own, private ones;
# the sound tests start their own PulseAudio server.
suite "native tests" xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
  ctest --preset ci -j "$(nproc)"
suite "fuzz smoke" "$root/scripts/fuzz-smoke.sh"
suite "web type check" bash -c "cd ui && npm run --silent typecheck"
suite "web lint" bash -c "cd ui && npm run --silent lint"
suite "web tests" bash -c "cd ui && npm test --silent"
if [ -x "$root/tests/e2e/run.sh" ]; then
  suite "end-to-end tests" env TZ_BINARY="$root/build/ci/TavrelZil" "$root/tests/e2e/run.sh"
fi

echo "test suites: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
