#!/bin/sh
# Thumbnails side by side (farm-bench --vs, one pinned core): quorrel-thumbnailer
# on an ST picture (A) against gdk-pixbuf-thumbnailer on a PNG of the same
# picture (B, written by quorrel-convert), at the sizes file managers ask for.
# Also the thumbnails' bytes.
#   bench/thumbs.sh [BUILD]   (default build/release; needs libgdk-pixbuf2.0-bin)
set -u
BUILD=${1:-build/release}
THUMB=${THUMB:-$(realpath "$BUILD/src/desktop/quorrel-thumbnailer")}
CONVERT=$(realpath "$BUILD/quorrel-convert")
C=/work/shared/corpus
RUNS=${RUNS:-30}
PIN=${PIN:-3}
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
for f in $C/public/PI1/LOWRES.PI1 $C/pictures/NEO/ppmtoneo_low16.neo $C/public/PC1/AMMO.PC1 \
         $C/public/SPC/APPLE.SPC $C/pictures/PI1/pbmtopi3_high.pi3; do
  name=$(basename "$f")
  png="$TMP/$name.png"
  "$CONVERT" -q -f -o "$png" "$f" || continue
  for size in 128 256; do
    "$THUMB" -s $size "$f" "$TMP/ours.png"
    gdk-pixbuf-thumbnailer -s $size "$png" "$TMP/theirs.png"
    echo "== $name -s $size: bytes ours $(stat -c %s "$TMP/ours.png"), gdk-pixbuf $(stat -c %s "$TMP/theirs.png")"
    farm-bench -n "$RUNS" --pin "$PIN" --vs "gdk-pixbuf-thumbnailer -s $size $png $TMP/b.png" \
      -- "$THUMB" -s $size "$f" "$TMP/a.png" 2>&1 | grep -E "(A|B) wall s|A/B (cpu|wall)"
  done
done
