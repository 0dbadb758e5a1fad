#!/bin/sh
# Listing a 720 KB MSA disk image and converting its 20 pictures, against
# converting the same 20 pictures as extracted files (one job, and all
# processors). Needs the release build, mtools and hmsa (scripts/install-deps.sh).
#   sh bench/containers.sh [build/release/quorrel-convert]
set -e
CONVERT=$(realpath "${1:-build/release/quorrel-convert}")
WORK=$(mktemp -d /tmp/quorrel-bench-containers-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
mkdir files out1 out2
# Twenty DEGAS low-resolution pictures of different patterns, as compressible
# as drawn pictures are: horizontal bands of plane words with some noise.
python3 - <<'PY'
import random, struct
for n in range(20):
    rnd = random.Random(n)
    palette = [rnd.randrange(0x800) & 0x777 for _ in range(16)]
    words = []
    for y in range(200):
        band = [rnd.randrange(0x10000) if rnd.random() < 0.3 else 0 for _ in range(4)]
        for g in range(20):
            words += [w ^ (rnd.randrange(0x10000) if rnd.random() < 0.1 else 0) for w in band]
    with open("files/PIC%02d.PI1" % n, "wb") as f:
        f.write(struct.pack(">H16H", 0, *palette) + struct.pack(">16000H", *words))
PY
MTOOLS_NO_VFAT=1 mformat -a -f 720 -C -i disk.st ::
mmd -i disk.st ::PICS
MTOOLS_NO_VFAT=1 mcopy -i disk.st files/*.PI1 ::PICS/
# hmsa ends with status 1 also when it wrote the image.
hmsa disk.st >/dev/null || true
[ -f disk.msa ]
mv disk.msa DISK.MSA
ls -l DISK.MSA
"$CONVERT" --list DISK.MSA | head -3
for jobs in 1 0; do
  J=""
  [ "$jobs" = 1 ] && J="-j 1"
  echo "== jobs: ${J:-all processors}"
  farm-bench -n 20 --warmup 2 --vs "sh -c \"'$CONVERT' -q -f $J files/*.PI1 -d out2\"" \
    -- sh -c "'$CONVERT' --list DISK.MSA >/dev/null && '$CONVERT' -q -f $J DISK.MSA -d out1"
done
cmp out1/DISK/PICS/PIC07.png out2/PIC07.png && echo "same PNG files"
# Instructions, which other work on the machine does not change (one job).
if command -v valgrind >/dev/null; then
  ir() { valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null | sed -n 's/.*Collected : //p'; }
  L=$(ir "$CONVERT" --list DISK.MSA)
  C=$(ir "$CONVERT" -q -f -j 1 DISK.MSA -d out1)
  F=$(ir "$CONVERT" -q -f -j 1 files/*.PI1 -d out2)
  echo "instructions: --list $L, converting the MSA $C, converting the files $F"
  echo "ratio (list + convert) / files: $(echo "scale=3; ($L + $C) / $F" | bc)"
fi
