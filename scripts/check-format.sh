#!/usr/bin/env bash
# Checks that the project's sources follow the committed formats: the C++
# sources .clang-format (clang-format 19, which scripts/deps.sh installs) and
# the web sources .prettierrc.json (Prettier from ui/node_modules). It names
# each file that differs and fails.
#
#   scripts/check-format.sh [--fix]
#
# With --fix it rewrites those files instead.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

fix=false
case ${1:-} in
  --fix) fix=true ;;
  '') ;;
  *)
    echo "usage: scripts/check-format.sh [--fix]" >&2
    exit 2
    ;;
esac

# Another version of clang-format lays some constructs out differently, so
# only the pinned one is used.
clang_format=clang-format-19
prettier=$root/ui/node_modules/.bin/prettier
for tool in "$clang_format" "$prettier"; do
  if ! command -v "$tool" >/dev/null; then
    echo "format: $tool is missing; run scripts/deps.sh" >&2
    exit 2
  fi
done

# Tracked files and new ones not yet added, so a change is checked before its
# commit. Generated sources (config/window_icon_data.inc, the build folders)
# have other endings or are not tracked.
sources() {
  git ls-files --cached --others --exclude-standard -- "$@" | sort -u | while read -r file; do
    [ -f "$file" ] && echo "$file"
  done
}
mapfile -t cpp < <(sources 'src/*' 'config/*' 'tests/*' 'bench/*' 'fuzz/*' 'packaging/*' | grep -E '\.(cpp|hpp|h)$')
mapfile -t web < <(sources 'ui/*' 'tests/e2e/*' | grep -E '\.(ts|vue|js|mjs|css)$')

if $fix; then
  printf '%s\0' "${cpp[@]}" | xargs -0 -r -P "$(nproc)" -n 16 "$clang_format" -i
  "$prettier" --write --log-level warn "${web[@]}"
  exit 0
fi

differ=$(printf '%s\0' "${cpp[@]}" | xargs -0 -r -P "$(nproc)" -n 1 sh -c '"$0" --dry-run -Werror "$1" >/dev/null 2>&1 || echo "$1"' "$clang_format")
# Prettier exits with 1 when files differ and with 2 when it cannot read one.
status=0
web_differ=$("$prettier" --list-different "${web[@]}") || status=$?
if [ "$status" -gt 1 ]; then
  echo "format: prettier failed (status $status)" >&2
  exit 2
fi
differ+=$'\n'$web_differ
differ=$(echo "$differ" | sed '/^$/d' | sort)
if [ -n "$differ" ]; then
  echo "format: these files differ from the committed format (scripts/check-format.sh --fix rewrites them):"
  echo "$differ" | sed 's/^/  /'
  exit 1
fi
echo "format: every C++ and web source follows the committed format"
