#!/usr/bin/env bash
# Checks the built-in sounds: exactly the twelve catalogue files are present,
# each decodes completely through GStreamer (the decoder the web view uses)
# and lasts as long as its role needs. Prints each file's duration and size.
# Needs gst-discoverer-1.0 and gst-launch-1.0 (gstreamer1.0-plugins-base-apps,
# gstreamer1.0-tools) and the mpg123 decoder (gstreamer1.0-plugins-good).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
dir=${1:-$root/public/sounds}

# name minimum-seconds maximum-seconds
expected="
blissful 10 40
breeze 29 31
ceremony 110 130
childhood 10 40
energetic 10 40
happy 10 40
silence 60 90
sparks 10 40
spring 10 40
swing 10 40
vibes 29 31
wakeup 29 31
"

for tool in gst-discoverer-1.0:gstreamer1.0-plugins-base-apps gst-launch-1.0:gstreamer1.0-tools; do
  if ! command -v "${tool%%:*}" >/dev/null; then
    echo "check-sounds: ${tool%%:*} is missing (Debian package ${tool#*:})" >&2
    exit 2
  fi
done
if ! gst-inspect-1.0 mpg123audiodec >/dev/null 2>&1; then
  echo "check-sounds: the mpg123 decoder is missing (Debian package gstreamer1.0-plugins-good)" >&2
  exit 2
fi

status=0
present=$(cd "$dir" && ls -1 | sort | tr '\n' ' ')
wanted=$(echo "$expected" | awk 'NF { printf "%s.mp3 ", $1 }')
if [ "$present" != "$wanted" ]; then
  echo "check-sounds: $dir holds: $present" >&2
  echo "check-sounds: expected:    $wanted" >&2
  status=1
fi

total=0
while read -r name low high; do
  [ -n "$name" ] || continue
  file="$dir/$name.mp3"
  if [ ! -f "$file" ]; then
    echo "$name.mp3: missing"; status=1; continue
  fi
  size=$(stat -c %s "$file")
  total=$((total + size))
  info=$(gst-discoverer-1.0 "$file" 2>&1) || { echo "$name.mp3: not readable"; status=1; continue; }
  # Duration: 0:00:30.040816326
  duration=$(sed -n 's/^ *Duration: *//p' <<<"$info" | head -1)
  seconds=$(awk -F: '{ printf "%.1f", $1 * 3600 + $2 * 60 + $3 }' <<<"$duration")
  # Decode every frame, not only the header, with mpg123 as the web view
  # does on a stock Debian desktop.
  if ! gst-launch-1.0 -q filesrc location="$file" ! mpegaudioparse ! mpg123audiodec ! \
      audioconvert ! fakesink >/dev/null 2>&1; then
    echo "$name.mp3: does not decode"; status=1; continue
  fi
  verdict=ok
  if ! awk -v s="$seconds" -v lo="$low" -v hi="$high" 'BEGIN { exit !(s >= lo && s <= hi) }'; then
    verdict="outside $low-$high s"; status=1
  fi
  printf '%-14s %6s s %9d bytes  %s\n' "$name.mp3" "$seconds" "$size" "$verdict"
done <<<"$expected"
printf '%-14s %6s   %9d bytes\n' total "" "$total"
exit $status
