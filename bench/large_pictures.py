#!/usr/bin/env python3
"""Writes the large pictures of bench/large.sh into a folder: a 4096 x 4096
GodPaint picture (Falcon 16-bit colour: gradients, filled discs and a little
noise, as a scanned or rendered picture has) and the 16000 x 16000 one-plane
GEM raster page of bench/bombs.py.
Usage: bench/large_pictures.py DIR"""
import random
import struct
import sys
from pathlib import Path


def godpaint(width, height):
    rng = random.Random(29)
    discs = [(rng.randrange(width), rng.randrange(height), rng.randrange(64, 900), rng.randrange(65536))
             for _ in range(40)]
    out = bytearray(b"G4" + struct.pack(">HH", width, height))
    for y in range(height):
        row = bytearray(2 * width)
        inside = [(cx, r, c) for cx, cy, r, c in discs if abs(y - cy) < r]
        for x in range(0, width, 64):
            # Blocks of 64 pixels share a gradient step; discs paint over them.
            base = ((x * 31 // width) << 11) | ((y * 63 // height) << 5) | ((x + y) * 31 // (width + height))
            row[2 * x:2 * x + 128] = struct.pack(">H", base) * 64
        for cx, r, c in inside:
            lo, hi = max(0, cx - r), min(width, cx + r)
            if lo < hi:
                row[2 * lo:2 * hi] = struct.pack(">H", c) * (hi - lo)
        for _ in range(width // 16):
            x = rng.randrange(width)
            row[2 * x + 1] ^= rng.randrange(1, 8)
        out += row
    return bytes(out)


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    (out / "large-4096.god").write_bytes(godpaint(4096, 4096))
    source = (Path(__file__).parent / "bombs.py").read_text().replace("\nmain()\n", "\n")
    names = {}
    exec(compile(source, "bombs.py", "exec"), names)
    (out / "page-16000.img").write_bytes(names["gem_page"](16000, 16000))


main()
