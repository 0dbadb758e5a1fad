#!/usr/bin/env bash
# Batch conversion: 250 low-resolution DEGAS and NEOchrome pictures (copies of
# the corpus's, under distinct names) converted by one quorrel-convert process
# with -j 1 and with -j 8, best of three runs each; prints wall, user and
# system seconds and the speed-up.
# Usage: bench/batch.sh [BUILD_DIR]   (default build/release; needs the corpus beside
# the source tree and /usr/bin/time, Debian package time)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="${1:-$root/build/release}"
corpus="${QUORREL_CORPUS:-$root/../shared/corpus}"

cmake --preset release -B "$build" -S "$root" > /dev/null
cmake --build "$build" -j4 --target quorrel-convert > /dev/null
convert="$(find "$build" -name quorrel-convert -type f -perm -u+x | head -n 1)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in"
sources=()
while IFS=$'\t' read -r path kind rest; do
  case "$kind:${path,,}" in picture:*.pi1|picture:*.neo) sources+=("$corpus/$path") ;; esac
done < <(tail -n +2 "$corpus/manifest.tsv")
[ ${#sources[@]} -gt 0 ] || { echo "no corpus pictures" >&2; exit 1; }
for i in $(seq 0 249); do
  src="${sources[$((i % ${#sources[@]}))]}"
  cp "$src" "$work/in/$i.${src##*.}"
done

run() {  # jobs -> "wall user sys" of the best of three runs
  local best=""
  for _ in 1 2 3; do
    rm -rf "$work/out"; mkdir "$work/out"
    local t
    t=$( { /usr/bin/time -f '%e %U %S' "$convert" -q -j "$1" -d "$work/out" "$work"/in/* > /dev/null; } 2>&1 | tail -n 1)
    if [ -z "$best" ] || awk -v a="${t%% *}" -v b="${best%% *}" 'BEGIN { exit !(a < b) }'; then best="$t"; fi
  done
  echo "$best"
}
one=$(run 1); eight=$(run 8)
printf '%-6s %8s %8s %8s\n' jobs wall user sys
printf '%-6s %8s %8s %8s\n' "-j 1" $one
printf '%-6s %8s %8s %8s\n' "-j 8" $eight
awk -v a="${one%% *}" -v b="${eight%% *}" 'BEGIN { printf "speed-up %.1f\n", a / b }'
