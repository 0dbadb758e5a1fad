#!/usr/bin/env bash
# Large pictures: wall time, CPU time and peak memory (/usr/bin/time %M) of
# quorrel-convert on a 4096 x 4096 GodPaint picture and the 16000 x 16000
# one-plane GEM page (bench/large_pictures.py writes them), default PNG and
# --smallest on 1 and 8 threads, with bytes per pixel of the peak.
# Usage: bench/large.sh [CONVERT] [BEFORE_CONVERT]   (default build/release/quorrel-convert;
# with BEFORE_CONVERT the same runs of that binary come first, and the PNGs are compared)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
convert="${1:-$root/build/release/quorrel-convert}"
before="${2:-}"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
python3 "$here/large_pictures.py" "$out" > /dev/null

run() {  # label binary pixels args...
  local label="$1" bin="$2" pixels="$3"
  shift 3
  /usr/bin/time -f "%e %U %M" -o "$out/time" "$bin" -q -f -o "$out/$label.png" "$@"
  read -r wall user kb < <(tail -n 1 "$out/time")
  printf '%-34s %8.1f s wall %8.1f s CPU %8d MB %6.1f B/pixel %10d B\n' "$label" "$wall" "$user" \
    $((kb / 1024)) "$(echo "$kb * 1024 / $pixels" | bc -l)" "$(stat -c %s "$out/$label.png")"
}
for bin in ${before:+"$before"} "$convert"; do
  tag=after
  [ "$bin" = "$before" ] && tag=before
  run "$tag god default" "$bin" 16777216 "$out/large-4096.god"
  run "$tag god smallest -j 1" "$bin" 16777216 --smallest -j 1 "$out/large-4096.god"
  run "$tag god smallest -j 8" "$bin" 16777216 --smallest -j 8 "$out/large-4096.god"
  run "$tag page default" "$bin" 256000000 "$out/page-16000.img"
  run "$tag page smallest -j 1" "$bin" 256000000 --smallest -j 1 "$out/page-16000.img"
  run "$tag page smallest -j 8" "$bin" 256000000 --smallest -j 8 "$out/page-16000.img"
done
if [ -n "$before" ]; then
  cmp "$out/before god default.png" "$out/after god default.png" && echo "default PNGs: the same bytes"
  cmp "$out/before page default.png" "$out/after page default.png" && echo "default PNGs: the same bytes"
fi
cmp "$out/after god smallest -j 1.png" "$out/after god smallest -j 8.png" && echo "smallest, 1 and 8 threads: the same bytes"
cmp "$out/after page smallest -j 1.png" "$out/after page smallest -j 8.png" && echo "smallest, 1 and 8 threads: the same bytes"
