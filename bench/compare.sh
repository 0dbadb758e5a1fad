#!/usr/bin/env bash
# Writes the benchmark pictures as PNG with our writer and sets the file sizes
# against libpng at its best compression (zlib level 9, with libpng's own
# filter choice and with filter 0 on every line, as ours) and against
# zopflipng. Usage: bench/compare.sh [BUILD_DIR [PICTURE...]]   (default
# build/bench); the picture files (for example corpus pictures) are compared too.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="${1:-$root/build/bench}"
shift || true

if ! command -v zopflipng > /dev/null; then
  echo "installing zopfli (zopflipng)..." >&2
  apt-get install -y zopfli > /dev/null 2>&1 || { apt-get update > /dev/null && apt-get install -y zopfli > /dev/null; }
fi

cmake --preset bench -B "$build" -S "$root" > /dev/null
cmake --build "$build" -j4 --target bench_write_pictures libpng_recompress > /dev/null

out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

ms() { echo $(( ($(date +%s%N) - $1) / 1000000 )); }

printf '%-9s %10s %8s | %12s %8s | %12s | %10s %8s\n' picture ours ms libpng-9 ms libpng-9-f0 zopflipng ms
status=0
while read -r name size time; do
  png="$out/$name.png"
  t=$(date +%s%N); "$build/bench/libpng_recompress" "$png" "$out/$name.libpng.png"; lt=$(ms "$t")
  "$build/bench/libpng_recompress" "$png" "$out/$name.libpng0.png" none
  t=$(date +%s%N); zopflipng -y -m "$png" "$out/$name.zopfli.png" > /dev/null; zt=$(ms "$t")
  lsize=$(stat -c %s "$out/$name.libpng.png")
  l0size=$(stat -c %s "$out/$name.libpng0.png")
  zsize=$(stat -c %s "$out/$name.zopfli.png")
  printf '%-9s %10s %8s | %12s %8s | %12s | %10s %8s\n' "$name" "$size" "$time" "$lsize" "$lt" "$l0size" "$zsize" "$zt"
  # On palette pictures our output must not be larger than libpng's best.
  case "$name" in
    pal16|mono|*.pi1|*.pi2|*.pi3|*.PI1|*.PI2|*.PI3|*.neo|*.NEO)
      if [ "$size" -gt "$lsize" ] || [ "$size" -gt "$l0size" ]; then
        echo "FAIL: $name: ours $size bytes, libpng level 9 $lsize / $l0size bytes" >&2
        status=1
      fi ;;
  esac
done < <("$build/bench/bench_write_pictures" "$out" "$@")
exit $status
