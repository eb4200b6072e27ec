#!/usr/bin/env bash
# The version service under a burst of requests, as every session of a PC
# and anything else on it may ask at once: what the service holds in memory
# for the requests it has answered, and how long the slowest one waited.
#
#   bench/version_service.sh [SERVICE] [REQUESTS] [CONCURRENCY] [PORT]
#
# SERVICE defaults to the newest build*/tavrel-zil-version-service; the
# burst to Apache's ab with 80000 requests from 100 clients at once. The
# service is started twice: the way its socket unit starts it, through
# systemd-socket-activate on 127.0.0.1:PORT (default 53279), and by hand on
# the same port. Each time a warm-up of 2000 requests comes first, so the
# figure per request leaves out what the service allocates once. Run it in
# a private network namespace when others may use the port:
#
#   unshare -n bash -c 'ip link set lo up; bench/version_service.sh'

set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
service=${1:-$(ls -t "$root"/build*/tavrel-zil-version-service "$root"/build*/*/tavrel-zil-version-service 2>/dev/null | head -n 1 || true)}
requests=${2:-80000}
concurrency=${3:-100}
port=${4:-53279}
if [ -z "$service" ] || [ ! -x "$service" ]; then
  echo "bench: no version service; build it or pass its path" >&2
  exit 2
fi
url="http://127.0.0.1:$port/api/bells/getversion/v2"

rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
burst() {
  ab -q -n "$1" -c "$2" "$url" >"$3" 2>&1 || {
    cat "$3" >&2
    exit 1
  }
}
out=$(mktemp)
pid=
trap 'if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi; rm -f "$out"' EXIT

# One start of the service: the way it is started, then the command.
measure() {
  local how=$1
  shift
  "$@" >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.05
  done
  burst 2000 "$concurrency" "$out"
  local before after
  before=$(rss_kb "$pid")
  burst "$requests" "$concurrency" "$out"
  after=$(rss_kb "$pid")
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=

  local failed non_2xx longest mean
  failed=$(awk '/^Failed requests:/ { print $3 }' "$out")
  non_2xx=$(awk '/^Non-2xx responses:/ { print $3 }' "$out")
  longest=$(awk '/\(longest request\)/ { print $2 }' "$out")
  mean=$(awk '/^Time per request:.*\(mean\)$/ { print $4; exit }' "$out")
  echo "--- $how"
  echo "failed requests:    ${failed:-0}, non-2xx answers: ${non_2xx:-0}"
  echo "RSS:                $((before / 1024)) MB before, $((after / 1024)) MB after ($before -> $after kB)"
  echo "held per request:   $(((after - before) * 1024 / requests)) bytes"
  echo "mean per request:   $mean ms, longest: $longest ms"
}

echo "service:            $service"
echo "burst:              $requests requests, $concurrency at once"
measure "through systemd-socket-activate, as its socket unit starts it" \
  systemd-socket-activate -l "127.0.0.1:$port" "$service"
measure "started by hand (--port)" "$service" --port "$port"
