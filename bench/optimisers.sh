#!/usr/bin/env bash
# The smallest mode against the best of four PNG optimisers per picture:
# zopflipng -m, advpng -z4, optipng -o7 and pngcrush -brute (Debian packages
# zopfli, advancecomp, optipng, pngcrush), each run on our default PNG of
# every corpus picture. Prints per picture our smallest size, the best
# optimiser's size and which one it was, and the ratio; then the totals, and
# the ratio of our total to the total of the per-picture bests.
# Usage: bench/optimisers.sh [CONVERT]   (default build/release/quorrel-convert;
# QUORREL_OPTIMISERS_JOBS optimiser runs side by side, default 4)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
convert="${1:-$root/build/release/quorrel-convert}"
corpus="${QUORREL_CORPUS:-$root/../shared/corpus}"
jobs="${QUORREL_OPTIMISERS_JOBS:-4}"
for tool in zopflipng advpng optipng pngcrush; do
  command -v "$tool" > /dev/null || { echo "$tool is missing (apt-get install zopfli advancecomp optipng pngcrush)" >&2; exit 1; }
done
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
mkdir -p "$out/default" "$out/smallest"
i=0
while IFS=$'\t' read -r path kind rest; do
  [ "$kind" = picture ] || continue
  name="$(printf '%03d-%s' "$i" "$(basename "$path")")"
  i=$((i + 1))
  "$convert" -q -f -o "$out/default/$name.png" "$corpus/$path" 2> /dev/null || continue
  "$convert" -q -f --smallest -o "$out/smallest/$name.png" "$corpus/$path"
done < <(tail -n +2 "$corpus/manifest.tsv")

optimise() {  # dir name
  local d="$1" n="$2" src="$1/default/$2.png"
  zopflipng -y -m "$src" "$d/$n.zopflipng.png" > /dev/null 2>&1
  cp "$src" "$d/$n.advpng.png" && advpng -q -z -4 "$d/$n.advpng.png" > /dev/null 2>&1
  optipng -quiet -o7 -out "$d/$n.optipng.png" "$src" > /dev/null 2>&1
  pngcrush -q -brute "$src" "$d/$n.pngcrush.png" > /dev/null 2>&1
}
export -f optimise
ls "$out/default" | sed 's/\.png$//' | xargs -P "$jobs" -I{} bash -c 'optimise "$0" "$1"' "$out" {}

ours=0 bests=0 worst=0
printf '%-40s %9s %9s %-10s %6s\n' picture smallest best by ratio
for f in "$out"/default/*.png; do
  n="$(basename "$f" .png)"
  s=$(stat -c %s "$out/smallest/$n.png")
  best=0 by=""
  for tool in zopflipng advpng optipng pngcrush; do
    [ -f "$out/$n.$tool.png" ] || continue
    b=$(stat -c %s "$out/$n.$tool.png")
    if [ "$best" = 0 ] || [ "$b" -lt "$best" ]; then best=$b by=$tool; fi
  done
  ratio=$(echo "scale=4; $s / $best" | bc)
  printf '%-40s %9d %9d %-10s %6s\n' "$n" "$s" "$best" "$by" "$ratio"
  ours=$((ours + s)); bests=$((bests + best))
done
printf '%-40s %9d %9d %-10s %6s\n' total "$ours" "$bests" "" "$(echo "scale=4; $ours / $bests" | bc)"
