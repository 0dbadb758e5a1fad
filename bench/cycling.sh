#!/bin/sh
# The viewer's CPU cost while a picture's colours cycle, under Xvfb: the
# viewer process and the X server, in percent of one core, at zoom 100, 200
# and 400 in the default window (664 x 520), a large one (1600 x 1000) and
# one the size of the screen (1920 x 1200).
#
#   bench/cycling.sh QUORREL [SECONDS]
#
# QUORREL is the viewer program (a release build). Pictures: enterprise.iff
# of the corpus (640 x 512, two colours cycling every 107 ms) and a made-up
# worst case, a DEGAS picture whose 16 colours all cycle every 17 ms, so that
# every pixel changes on every tick. Needs Xvfb and xdotool.
set -eu
QUORREL=$1
SECONDS_MEASURED=${2:-10}
DISPLAY_NUMBER=:97
WORK=$(mktemp -d)
trap 'kill $XVFB 2>/dev/null || true; rm -rf "$WORK"' EXIT

# 320 x 200 x 16: pixel x of every line has colour (x / 20) % 16; DEGAS
# Elite's animation block: one range 0..15 toward higher indexes, delay 127.
python3 - "$WORK/allcycle.pi1" <<'PY'
import struct, sys
palette = [((i * 7) % 8) << 8 | ((i * 3) % 8) << 4 | (i % 8) for i in range(16)]
out = struct.pack('>H', 0) + b''.join(struct.pack('>H', p) for p in palette)
line = b''
for group in range(20):
    colour = group % 16
    for plane in range(4):
        line += struct.pack('>H', 0xFFFF if colour & (1 << plane) else 0)
out += line * 200
out += struct.pack('>4H', 0, 0, 0, 0) + struct.pack('>4H', 15, 0, 0, 0)
out += struct.pack('>4H', 2, 1, 1, 1) + struct.pack('>4H', 127, 0, 0, 0)
open(sys.argv[1], 'wb').write(out)
PY

Xvfb $DISPLAY_NUMBER -screen 0 1920x1200x24 -nolisten tcp >/dev/null 2>&1 &
XVFB=$!
sleep 1
export DISPLAY=$DISPLAY_NUMBER
TICKS=$(getconf CLK_TCK)

cpu() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

printf '%-14s %5s %-10s %8s %8s %8s\n' picture zoom window viewer% X% total%
for picture in "$(dirname "$0")/../../shared/corpus/public/IFF/enterprise.iff" "$WORK/allcycle.pi1"; do
  [ -f "$picture" ] || picture=/work/shared/corpus/public/IFF/enterprise.iff
  for size in 664x520 1600x1000 1920x1200; do
    for zoom in 100 200 400; do
      "$QUORREL" "$picture" >/dev/null 2>&1 &
      VIEWER=$!
      WINDOW=$(xdotool search --sync --onlyvisible --name "Quorrel - " | head -1)
      xdotool windowfocus --sync "$WINDOW" 2>/dev/null || true
      sleep 0.5
      # Without a window manager the window takes the size asked for; the
      # whole screen stands for full screen, so older builds measure alike.
      xdotool windowsize --sync "$WINDOW" "${size%x*}" "${size#*x}" 2>/dev/null || true
      # The zoom from 100 %: + once for 200, twice for 400.
      [ "$zoom" -ge 200 ] && xdotool key --clearmodifiers plus
      [ "$zoom" -ge 400 ] && xdotool key --clearmodifiers plus
      sleep 1
      v0=$(cpu $VIEWER); x0=$(cpu $XVFB)
      sleep "$SECONDS_MEASURED"
      v1=$(cpu $VIEWER); x1=$(cpu $XVFB)
      kill $VIEWER; wait $VIEWER 2>/dev/null || true
      awk -v v=$((v1 - v0)) -v x=$((x1 - x0)) -v t="$TICKS" -v s="$SECONDS_MEASURED" \
          -v p="$(basename "$picture")" -v z="$zoom" -v w="$size" \
          'BEGIN { printf "%-14s %5s %-10s %8.2f %8.2f %8.2f\n", p, z, w, 100*v/t/s, 100*x/t/s, 100*(v+x)/t/s }'
    done
  done
done
