#!/usr/bin/env bash
# Installs every Debian and npm package the program needs to build, run and
# test. Safe to run again: apt only installs what is missing, npm ci only
# when the lock file changed since the last install.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

debian_packages=(
  build-essential cmake ninja-build pkg-config git
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libglib2.0-dev
  libsqlite3-dev nlohmann-json3-dev libbrotli-dev brotli libpulse-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  webkit2gtk-driver xvfb xauth x11-utils xdotool dbus dbus-x11 at-spi2-core
  pulseaudio pulseaudio-utils sqlite3 lame
  trayer xfwm4 stress-ng
  dpkg-dev file desktop-file-utils appstream systemd
  lintian apache2-utils init-system-helpers
  clang-19 libclang-rt-19-dev clang-format-19 clang-tidy-19
  nodejs npm
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for pkg in "${debian_packages[@]}"; do
  # nodejs and npm may come from elsewhere on a developer machine.
  if [ "$pkg" = nodejs ] && command -v node >/dev/null; then continue; fi
  if [ "$pkg" = npm ] && command -v npm >/dev/null; then continue; fi
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "deps: installing ${missing[*]}"
  # Wait for another apt run to finish rather than fail on its lock.
  apt_wait=(-o DPkg::Lock::Timeout=900)
  as_root apt-get "${apt_wait[@]}" update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get "${apt_wait[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi

stamp="$root/ui/node_modules/.lock-stamp"
if [ ! -f "$stamp" ] || ! cmp -s "$root/ui/package-lock.json" "$stamp"; then
  echo "deps: installing npm packages"
  (cd "$root/ui" && npm ci --no-audit --no-fund)
  cp "$root/ui/package-lock.json" "$stamp"
fi
