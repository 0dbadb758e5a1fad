#!/bin/sh
# Builds the programs and opens a picture in the viewer: the file named on
# the command line, or a sample DEGAS picture made by the build. Without a
# display it says so and shows how to use quorrel-convert instead.
set -e
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
JOBS=$(nproc 2>/dev/null || echo 2)
cmake --preset release >/dev/null
cmake --build --preset release -j "$JOBS"
PICTURE="$1"
if [ -z "$PICTURE" ]; then
  PICTURE=build/release/sample.pi1
  ./build/release/quorrel-convert --make-sample "$PICTURE" >/dev/null
fi
if [ -x build/release/src/app/qt/quorrel ] && { [ -n "$DISPLAY" ] || [ -n "$WAYLAND_DISPLAY" ]; }; then
  exec ./build/release/src/app/qt/quorrel "$PICTURE"
fi
echo "No display found: the viewer needs one. Use the command-line converter instead:"
echo "  build/release/quorrel-convert --info \"$PICTURE\"     # what Quorrel finds in the file"
echo "  build/release/quorrel-convert \"$PICTURE\"            # write it as PNG beside it"
echo
exec ./build/release/quorrel-convert --info "$PICTURE"
