#!/usr/bin/env bash
# The smallest mode against zopflipng and zlib level 9 on the corpus pictures:
# per format the total size of our default PNGs, of our smallest PNGs (with
# the time they took), of zopflipng -m run on our default PNGs (with its time)
# and of libpng at zlib level 9 (its own filter choice). Every smallest PNG is
# checked to read back to the default PNG's pixels.
# Usage: bench/smallest.sh [BUILD_DIR]   (default build/bench; needs zopflipng,
# Debian package zopfli, and the corpus beside the source tree)
# With QUORREL_ZOPFLI_BASELINE=FILE (lines "name<TAB>bytes<TAB>ms" of an
# earlier zopflipng run on the same default PNGs) zopflipng is not run again.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="${1:-$root/build/bench}"
corpus="${QUORREL_CORPUS:-$root/../shared/corpus}"
baseline="${QUORREL_ZOPFLI_BASELINE:-}"
[ -n "$baseline" ] || command -v zopflipng > /dev/null || { echo "zopflipng is missing (apt-get install zopfli)" >&2; exit 1; }

cmake --preset bench -B "$build" -S "$root" > /dev/null
cmake --build "$build" -j4 --target bench_write_pictures libpng_recompress > /dev/null

out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
mkdir -p "$out/default" "$out/smallest" "$out/zopfli" "$out/libpng"
pictures=()
while IFS=$'\t' read -r path kind rest; do
  [ "$kind" = picture ] && pictures+=("$corpus/$path")
done < <(tail -n +2 "$corpus/manifest.tsv")

"$build/bench/bench_write_pictures" "$out/default" "${pictures[@]}" > "$out/default.txt" 2> /dev/null
"$build/bench/bench_write_pictures" --smallest "$out/smallest" "${pictures[@]}" > "$out/smallest.txt" 2> /dev/null

ms() { echo $(( ($(date +%s%N) - $1) / 1000000 )); }
declare -A def small smallms zop zopms lib count
status=0
while read -r name size time; do
  case "$name" in pal16|mono|spectrum|rgb1mb) continue ;; esac
  fmt="${name##*.}"; fmt="${fmt^^}"
  ssize=$(grep "^$name " "$out/smallest.txt" | cut -d' ' -f2)
  stime=$(grep "^$name " "$out/smallest.txt" | cut -d' ' -f3)
  if [ -n "$baseline" ]; then
    read -r zsize zt < <(awk -F'\t' -v n="$name" '$1 == n { print $2, $3 }' "$baseline")
  else
    t=$(date +%s%N); zopflipng -y -m "$out/default/$name.png" "$out/zopfli/$name.png" > /dev/null; zt=$(ms "$t")
    zsize=$(stat -c %s "$out/zopfli/$name.png")
  fi
  "$build/bench/libpng_recompress" "$out/default/$name.png" "$out/libpng/$name.png"
  if ! cmp -s <("$build/bench/libpng_recompress" --pixels "$out/default/$name.png") \
              <("$build/bench/libpng_recompress" --pixels "$out/smallest/$name.png"); then
    echo "FAIL: $name: the smallest PNG has other pixels" >&2
    status=1
  fi
  def[$fmt]=$(( ${def[$fmt]:-0} + size ))
  small[$fmt]=$(( ${small[$fmt]:-0} + ssize ))
  smallms[$fmt]=$(awk -v a="${smallms[$fmt]:-0}" -v b="$stime" 'BEGIN { print a + b }')
  zop[$fmt]=$(( ${zop[$fmt]:-0} + zsize ))
  zopms[$fmt]=$(( ${zopms[$fmt]:-0} + zt ))
  lib[$fmt]=$(( ${lib[$fmt]:-0} + $(stat -c %s "$out/libpng/$name.png") ))
  count[$fmt]=$(( ${count[$fmt]:-0} + 1 ))
done < "$out/default.txt"

printf '%-6s %5s | %10s | %10s %9s | %10s %9s | %10s\n' format files default smallest ms zopflipng ms libpng-9
T=(0 0 0 0 0 0 0)
for fmt in $(printf '%s\n' "${!count[@]}" | sort); do
  printf '%-6s %5s | %10s | %10s %9.0f | %10s %9s | %10s\n' "$fmt" "${count[$fmt]}" "${def[$fmt]}" "${small[$fmt]}" \
    "${smallms[$fmt]}" "${zop[$fmt]}" "${zopms[$fmt]}" "${lib[$fmt]}"
  T[0]=$(( T[0] + count[$fmt] )); T[1]=$(( T[1] + def[$fmt] )); T[2]=$(( T[2] + small[$fmt] ))
  T[3]=$(awk -v a="${T[3]}" -v b="${smallms[$fmt]}" 'BEGIN { print a + b }')
  T[4]=$(( T[4] + zop[$fmt] )); T[5]=$(( T[5] + zopms[$fmt] )); T[6]=$(( T[6] + lib[$fmt] ))
done
printf '%-6s %5s | %10s | %10s %9.0f | %10s %9s | %10s\n' total "${T[0]}" "${T[1]}" "${T[2]}" "${T[3]}" "${T[4]}" "${T[5]}" "${T[6]}"
exit $status
